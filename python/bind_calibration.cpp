// pelorix._core.Calibration: the calibration of the equilibria, the
// analytical error model and the ferric-iron convention of the amphibole.
// Every setter checks its value: a reaction constant or an sd outside its
// range (run/model_ranges.h) or not a number, a correlation outside -1..1 or
// a correlation matrix that is not positive semi-definite raises ValueError
// naming the value and the range.
#include <pybind11/stl.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "calc/calibration.h"
#include "calc/oxides.h"
#include "python/convert.h"
#include "run/model_ranges.h"
#include "run/table_words.h"

namespace pelorix::python {

namespace {

// Goes through Python's own float repr, so an error message shows the number as the interpreter
// would print it: the shortest digits that read back to the same double, or nan and inf. It
// creates Python objects, so the GIL must be held.
std::string Repr(double x) { return py::repr(py::float_(x)).cast<std::string>(); }

// `what` opens the message, so callers pass either a property's name or a phrase such as "the sd
// of SiO2". It only throws and stores nothing; callers run it before they write to the
// calibration.
void CheckSd(const std::string& what, double sd, const ValueRange& range) {
  if (!range.Contains(sd)) {
    throw py::value_error(what + " must be an sd " + RangeText(range) +
                          " (0 switches it off), not " + Repr(sd));
  }
}

// Moves from the calibration's numbering, which starts at 1, to a list that starts at 0: v[1]
// becomes out[0]. Slots of the vector outside 1 to kConstantCount are not handed to Python.
std::vector<double> Slots(const Vector20& v) {
  std::vector<double> out;
  for (int i = 1; i <= kConstantCount; ++i) out.push_back(v[i]);
  return out;
}

// The inverse of Slots: values[0] goes to v[1]. The length is checked before the first write, so a
// list of the wrong length leaves `v` untouched. The values themselves are not checked here; the
// callers do that on a local vector.
void SetSlots(Vector20& v, const std::vector<double>& values, const char* what) {
  if (values.size() != kConstantCount) {
    throw py::value_error(std::string(what) + " takes " + std::to_string(kConstantCount) +
                          " values");
  }
  for (int i = 1; i <= kConstantCount; ++i) v[i] = values[i - 1];
}

// A double member with the sd check against its range.
template <typename Class>
void SdProperty(Class& cls, const char* name, double Calibration::*field,
                const ValueRange& range) {
  // The setter outlives this call: it keeps the `name` pointer and a reference to the caller's
  // range, not copies. Pass a string literal and a range constant that lives as long as the
  // module; a temporary range would dangle.
  cls.def_property(
      name, [field](const Calibration& c) { return c.*field; },
      [name, field, &range](Calibration& c, double v) {
        CheckSd(name, v, range);
        c.*field = v;
      });
}


// The class's documentation, naming the equilibria in their order.
std::string CalibrationDoc() {
  std::string order;
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    // The first name gets no separator, the last " and ", those between a comma: three names give
    // "A, B and C". Testing k == 1 first keeps a single name free of " and ".
    order += k == 1 ? "" : k == kEquilibriumCount ? " and " : ", ";
    order += EquilibriumAt(k).name;
  }
  const std::string n = std::to_string(kConstantCount);
  // The ranges are printed from the same constants that the setters check, so they follow a change
  // there. The SiO2 example and the formulas are fixed text and have to be edited by hand when the
  // error model changes.
  return "The calibration of the equilibria, the analytical error model and the\n"
         "ferric-iron convention of the amphibole (docs/uncertainty.md, docs/science.md).\n\n"
         "Calibration() is the program's own. The reaction constants (kJ) and their\n"
         "standard deviations are given in the order " + order + "; constant_correlations\n"
         "is their symmetric " + n + " x " + n + " correlation matrix (only the upper\n"
         "triangle is used; it must lie within -1..1 and be positive semi-definite).\n\n"
         "The default error model takes an oxide's sd in weight per cent as\n"
         "oxide_rel_sd * c + oxide_abs_sd with c its cations per 23 oxygens (not its\n"
         "weight per cent: SiO2 at 43.5 wt% gets 0.10 wt%, 0.24 % of it), and Fe2O3\n"
         "and FeO both ferric_rel_sd * Fe3 (cations per 23 oxygens, as weight per\n"
         "cent). oxide_sd_basis = 'wt%' makes it oxide_rel_sd * wt% + oxide_abs_sd for\n"
         "every oxide; oxide_sds = {'SiO2': 0.3, ...} gives single oxides their sd in\n"
         "weight per cent; ferric_share_sd = R gives the ferric iron the sd R * Fe2O3\n"
         "with FeO moving against it (total iron kept). A garnet or plagioclase\n"
         "fraction x has mineral_rel_sd * x + mineral_abs_sd. 0 switches an sd's term\n"
         "off. The ranges taken: reaction constants " + RangeText(kReactionConstantRange) +
         ",\ntheir sds " + RangeText(kConstantSdRange) + "; oxide_abs_sd and oxide_sds " +
         RangeText(kOxideSdRange) + ";\noxide_rel_sd, ferric_rel_sd, mineral_rel_sd and "
         "ferric_share_sd " + RangeText(kRelativeSdRange) + ";\nmineral_abs_sd " +
         RangeText(kMineralSdRange) + ".\n\n"
         "amphibole_ferric: 'midpoint' (default), 'min', 'max' or 'none', the\n"
         "amphibole's ferric iron when no Fe2O3 is given.";
}

}  // namespace

// Getters of lists and dicts return fresh Python objects, so changing an element of one from
// Python does not reach the calibration; the whole value has to be assigned again. The setters of
// several values fill a local, check it and assign it last, so a rejected assignment leaves the
// earlier values in place.
void BindCalibration(py::module_& m) {
  // Static, so that the text behind the pointer given to py::class_ stays alive after this
  // function returns.
  static const std::string doc = CalibrationDoc();
  py::class_<Calibration> cls(m, "Calibration", doc.c_str());
  cls.def(py::init([] { return DefaultCalibration(); }))
      .def("__copy__", [](const Calibration& c) { return c; })
      .def("__deepcopy__", [](const Calibration& c, py::dict) { return c; }, py::arg("memo"))
      .def_property(
          "reaction_constants", [](const Calibration& c) { return Slots(c.ReactionConstants); },
          [](Calibration& c, const std::vector<double>& v) {
            Vector20 constants;
            SetSlots(constants, v, "reaction_constants");
            for (int i = 1; i <= kConstantCount; ++i) {
              if (!kReactionConstantRange.Contains(constants[i])) {
                throw py::value_error(std::string("the reaction constant of ") +
                                      EquilibriumAt(i).name + " must lie " +
                                      RangeText(kReactionConstantRange) + ", not " +
                                      Repr(constants[i]));
              }
            }
            c.ReactionConstants = constants;
          })
      .def_property(
          "constant_sds", [](const Calibration& c) { return Slots(c.ConstSd); },
          [](Calibration& c, const std::vector<double>& v) {
            Vector20 sd;
            SetSlots(sd, v, "constant_sds");
            for (int i = 1; i <= kConstantCount; ++i) {
              CheckSd(std::string("the sd of ") + EquilibriumAt(i).name, sd[i],
                      kConstantSdRange);
            }
            c.ConstSd = sd;
          })
      .def_property(
          "constant_correlations",
          [](const Calibration& c) {
            // Filled with 1.0 so that the diagonal is right without being stored; the loop then
            // overwrites everything off it. Only elements of ConstCorr with i < j are read, and
            // each is mirrored: ConstCorr(1, 2) gives both r[0][1] and r[1][0].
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
            // Both dimensions are checked before any element is read, as the loops below index the
            // rows without bounds checks.
            if (r.size() != kConstantCount) throw py::value_error(shape);
            for (const auto& row : r) {
              if (row.size() != kConstantCount) throw py::value_error(shape);
            }
            Matrix20 corr;
            for (int i = 1; i <= kConstantCount; ++i) {
              for (int j = i + 1; j <= kConstantCount; ++j) {
                const double v = r[i - 1][j - 1];
                // Written as a negated range test so that NaN, for which every comparison is
                // false, is refused too.
                if (!(v >= -1 && v <= 1)) {
                  throw py::value_error("the correlation of " + std::string(EquilibriumAt(i).name) +
                                        " and " + EquilibriumAt(j).name +
                                        " must lie within -1..1, not " + Repr(v));
                }
                corr(i, j) = v;
              }
            }
            // Correlations that are each within -1..1 can still contradict one another: 0.9, 0.9
            // and -0.9 among three constants give a smallest eigenvalue of -0.8.
            // CorrelationsUsable decides; the eigenvalue here only serves the message.
            const double smallest = SmallestCorrelationEigenvalue(corr);
            if (!CorrelationsUsable(corr)) {
              throw py::value_error(
                  "constant_correlations is not positive semi-definite (its smallest "
                  "eigenvalue is " + Repr(smallest) + "): no covariance has these correlations");
            }
            c.ConstCorr = corr;
          });
  // Each range has to suit its member's unit: the relative sds share one, while the absolute ones
  // differ between oxides (weight per cent) and mineral fractions. CalibrationDoc states the same
  // pairing, so change both together.
  SdProperty(cls, "oxide_rel_sd", &Calibration::OxideRelSd, kRelativeSdRange);
  SdProperty(cls, "oxide_abs_sd", &Calibration::OxideAbsSd, kOxideSdRange);
  SdProperty(cls, "ferric_rel_sd", &Calibration::FerricRelSd, kRelativeSdRange);
  SdProperty(cls, "mineral_rel_sd", &Calibration::MineralRelSd, kRelativeSdRange);
  SdProperty(cls, "mineral_abs_sd", &Calibration::MineralAbsSd, kMineralSdRange);
  cls.def_property(
         "oxide_sd_basis",
         [](const Calibration& c) {
           return c.OxideBasis == OxideSdBasis::kWtPercent ? "wt%" : "cations";
         },
         [](Calibration& c, const std::string& basis) {
           if (basis == "cations") {
             c.OxideBasis = OxideSdBasis::kCations;
           } else if (basis == "wt%") {
             c.OxideBasis = OxideSdBasis::kWtPercent;
           } else {
             throw py::value_error("oxide_sd_basis takes 'cations' or 'wt%', not " +
                                   py::repr(py::str(basis)).cast<std::string>());
           }
         })
      .def_property(
          "oxide_sds",
          [](const Calibration& c) {
            // Holds only the oxides with an sd of their own. The map sorts by name, so the dict
            // comes out in alphabetical order, not table order.
            std::map<std::string, double> sds;
            for (int i = 1; i <= kOxideCount; ++i) {
              if (c.OxideSdGiven.given[i]) sds[OxideName(i)] = c.OxideSdGiven.sd[i];
            }
            return sds;
          },
          [](Calibration& c, const std::map<std::string, double>& sds) {
            // Starts afresh, so assigning replaces the whole set: after {'SiO2': 0.3}, an sd given
            // earlier for another oxide is gone.
            OxideSds given;
            for (const auto& [name, sd] : sds) {
              // Oxides are numbered from 1, which leaves 0 to mean that no name matched. The match
              // is exact, including case.
              int oxide = 0;
              for (int i = 1; i <= kOxideCount; ++i) {
                if (OxideName(i) == name) oxide = i;
              }
              if (oxide == 0) {
                throw py::value_error("oxide_sds: " + py::repr(py::str(name)).cast<std::string>() +
                                      " is not an oxide (SiO2, TiO2, ... K2O)");
              }
              CheckSd("the sd of " + name, sd, kOxideSdRange);
              given.given[oxide] = true;
              given.sd[oxide] = sd;
            }
            c.OxideSdGiven = given;
          })
      .def_property(
          "ferric_share_sd",
          [](const Calibration& c) {
            // None means that the share model is off, which differs from a share sd of 0 with the
            // model on; the flag tells them apart.
            return c.FerricShare ? std::optional<double>(c.FerricShareSd) : std::nullopt;
          },
          [](Calibration& c, std::optional<double> share) {
            // None skips the check, clears the flag and resets the stored sd to 0.
            if (share) CheckSd("ferric_share_sd", *share, kRelativeSdRange);
            c.FerricShare = share.has_value();
            c.FerricShareSd = share.value_or(0);
          })
      .def_property(
          "amphibole_ferric",
          [](const Calibration& c) { return std::string(ToWord(kAmphiboleFerricWords, c.Ferric)); },
          [](Calibration& c, const std::string& name) { c.Ferric = AmphiboleFerricOption(name); });
}

}  // namespace pelorix::python
