// pelorix._core.cross_check: the cross-check calibrations (calc/crosscheck.h)
// of analyses given as columns, with the names of their columns.
#include <pybind11/stl.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/crosscheck.h"
#include "calc/oxides.h"
#include "python/convert.h"
#include "python/result_columns.h"
#include "report/results_columns.h"

namespace pelorix::python {

namespace {

using Column1D = py::array_t<double, py::array::forcecast>;

// The eleven oxides in table order, then garnet xMg, xCa, xFe and
// plagioclase xAb.
constexpr int kInputCount = kOxideCount + kMineralCount;

// The table's garnet and plagioclase beyond the inputs, in this order: xMnGt,
// xOr, then CrossCheckOriginColumns (pl_Al, pl_Si, gt_Fe3, gt_Fe2).
constexpr int kMineralColumnCount = 6;

// One value of a 1-D column of n, checked once.
class Values {
 public:
  Values(const Column1D& column, py::ssize_t n, const char* what) {
    if (column.ndim() != 1 || column.shape(0) != n) {
      throw py::value_error(std::string(what) + " must be one-dimensional, one value per analysis");
    }
    base_ = reinterpret_cast<const char*>(column.data());
    stride_ = column.strides(0);
  }
  double operator[](py::ssize_t i) const {
    return *reinterpret_cast<const double*>(base_ + i * stride_);
  }

 private:
  const char* base_ = nullptr;
  py::ssize_t stride_ = 0;
};

// columns: the fifteen inputs; pressure and temperature: where HblPl94A and
// HblPl94B (kbar) and HblPl15 (°C) are evaluated, NaN for the default place;
// minerals: none (a text input's rule for every analysis) or the six columns
// of a table's garnet and plagioclase. The columns of CrossCheckColumns, one
// entry per column: a float64 array, or a list of str for the range notes.
py::list CrossCheck(const std::vector<Column1D>& columns, const SdColumnList& sds,
                    const Calibration& calibration, const Column1D& pressure,
                    const Column1D& temperature, const std::vector<Column1D>& minerals) {
  if (columns.size() != kInputCount) {
    throw py::value_error("cross_check needs " + std::to_string(kInputCount) + " input columns");
  }
  const py::ssize_t n = columns[0].ndim() == 1 ? columns[0].shape(0) : -1;
  std::vector<Values> in;
  for (const Column1D& c : columns) in.emplace_back(c, n, "input columns");
  if (!minerals.empty() && minerals.size() != kMineralColumnCount) {
    throw py::value_error("cross_check takes none or " + std::to_string(kMineralColumnCount) +
                          " mineral columns");
  }
  std::vector<Values> mineral;
  for (const Column1D& c : minerals) mineral.emplace_back(c, n, "mineral columns");
  const Values pAt(pressure, n, "P_kbar"), tAt(temperature, n, "T_C");
  const OxideSdColumns measured(sds, n);
  ColumnCollector<CrossCheckResult> out(CrossCheckColumns());
  {
    py::gil_scoped_release release;
    AnalysisInput input;
    Workspace workspace;
    auto result = std::make_unique<AnalysisResult>();
    for (py::ssize_t i = 0; i < n; ++i) {
      for (int k = 1; k <= kOxideCount; ++k) input.oxides[k] = in[k - 1][i];
      for (int m = 1; m <= kMineralCount; ++m) input.minerals[m] = in[kOxideCount + m - 1][i];
      measured.Read(i, input.measuredSd);
      EvaluateAnalysis(input, calibration, workspace, *result);
      CrossCheckMinerals m;
      if (!mineral.empty()) {
        // The batch command's OriginCrossCheckMinerals of the same origin.
        const double xOr = mineral[1][i];
        m = PairedCrossCheckMinerals(mineral[0][i], mineral[4][i], mineral[5][i],
                                     std::isnan(xOr) ? 0 : xOr, mineral[2][i], mineral[3][i]);
      }
      CrossCheckPlaces places;
      places.pressureKbar = pAt[i];
      places.temperatureC = tAt[i];
      out.Add(EvaluateCrossChecks(input, *result, places, m));
    }
  }
  return out.ToList();
}

}  // namespace

void BindCrossCheck(py::module_& m) {
  // The columns as Python names them, each as (name, unit, format); the
  // batch command's tables add kCrossCheckPrefix.
  m.attr("cross_check_columns") = ColumnList(CrossCheckColumns());
  m.attr("cross_check_prefix") = std::string(kCrossCheckPrefix);
  m.attr("cross_check_origin_columns") = ColumnList(CrossCheckOriginColumns());
  m.def(
      "cross_check",
      [](const std::vector<Column1D>& columns, const Calibration& calibration,
         const Column1D& pressure, const Column1D& temperature,
         const std::vector<Column1D>& minerals, const SdColumnList& sds,
         const py::object& amphiboleFerric) {
        return CrossCheck(columns, sds, WithFerric(calibration, amphiboleFerric), pressure,
                          temperature, minerals);
      },
      py::arg("columns"), py::arg("calibration"), py::arg("pressure"), py::arg("temperature"),
      py::arg("minerals") = std::vector<Column1D>(), py::arg("sds") = SdColumnList(),
      py::arg("amphibole_ferric") = py::none(),
      "The cross_check_columns of fifteen input columns, one entry per column (a float64 "
      "array, or a list of str), evaluated at pressure (kbar) and temperature (°C) per "
      "analysis, NaN for the default places; minerals: none, or xMnGt, xOr, pl_Al, pl_Si, "
      "gt_Fe3, gt_Fe2 of a table's analyses.");
}

}  // namespace pelorix::python
