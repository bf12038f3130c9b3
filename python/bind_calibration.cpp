// pelorix._core.Calibration: the calibration of the equilibria and the
// analytical error model.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "calc/calibration.h"
#include "python/convert.h"

namespace pelorix::python {

namespace {

std::vector<double> Slots(const Vector20& v) {
  std::vector<double> out;
  for (int i = 1; i <= kConstantCount; ++i) out.push_back(v[i]);
  return out;
}

void SetSlots(Vector20& v, const std::vector<double>& values, const char* what) {
  if (values.size() != kConstantCount) {
    throw py::value_error(std::string(what) + " takes " + std::to_string(kConstantCount) +
                          " values");
  }
  for (int i = 1; i <= kConstantCount; ++i) v[i] = values[i - 1];
}

// The class's documentation, naming the equilibria in their order.
std::string CalibrationDoc() {
  std::string order;
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    order += k == 1 ? "" : k == kEquilibriumCount ? " and " : ", ";
    order += EquilibriumAt(k).name;
  }
  const std::string n = std::to_string(kConstantCount);
  return "The calibration of the equilibria and the analytical error model.\n\n"
         "Calibration() is the program's own. The reaction constants (kJ) and their\n"
         "standard deviations are given in the order " + order + "; constant_correlations\n"
         "is their symmetric " + n + " x " + n + " correlation matrix (only the upper\n"
         "triangle is used). An oxide's sd is oxide_rel_sd * c + oxide_abs_sd with c its\n"
         "cations per 23 oxygens; Fe2O3 and FeO both take ferric_rel_sd * Fe3; a garnet\n"
         "or plagioclase fraction x has mineral_rel_sd * x + mineral_abs_sd.";
}

}  // namespace

void BindCalibration(py::module_& m) {
  static const std::string doc = CalibrationDoc();
  py::class_<Calibration>(m, "Calibration", doc.c_str())
      .def(py::init([] { return DefaultCalibration(); }))
      .def_property(
          "reaction_constants", [](const Calibration& c) { return Slots(c.ReactionConstants); },
          [](Calibration& c, const std::vector<double>& v) {
            SetSlots(c.ReactionConstants, v, "reaction_constants");
          })
      .def_property(
          "constant_sds", [](const Calibration& c) { return Slots(c.ConstSd); },
          [](Calibration& c, const std::vector<double>& v) {
            SetSlots(c.ConstSd, v, "constant_sds");
          })
      .def_property(
          "constant_correlations",
          [](const Calibration& c) {
            std::vector<std::vector<double>> r(kConstantCount,
                                               std::vector<double>(kConstantCount, 1.0));
            for (int i = 1; i <= kConstantCount; ++i) {
              for (int j = i + 1; j <= kConstantCount; ++j) {
                r[i - 1][j - 1] = r[j - 1][i - 1] = c.ConstCorr(i, j);
              }
            }
            return r;
          },
          [](Calibration& c, const std::vector<std::vector<double>>& r) {
            const std::string shape = "constant_correlations must be " +
                                      std::to_string(kConstantCount) + " x " +
                                      std::to_string(kConstantCount);
            if (r.size() != kConstantCount) throw py::value_error(shape);
            for (const auto& row : r) {
              if (row.size() != kConstantCount) throw py::value_error(shape);
            }
            c.ConstCorr = Matrix20{};
            for (int i = 1; i <= kConstantCount; ++i) {
              for (int j = i + 1; j <= kConstantCount; ++j) c.ConstCorr(i, j) = r[i - 1][j - 1];
            }
          })
      .def_readwrite("oxide_rel_sd", &Calibration::OxideRelSd)
      .def_readwrite("oxide_abs_sd", &Calibration::OxideAbsSd)
      .def_readwrite("ferric_rel_sd", &Calibration::FerricRelSd)
      .def_readwrite("mineral_rel_sd", &Calibration::MineralRelSd)
      .def_readwrite("mineral_abs_sd", &Calibration::MineralAbsSd);
}

}  // namespace pelorix::python
