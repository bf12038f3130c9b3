/*
 * Writes site fraction warnings in two forms: a run of label and value pairs, and a one-line
 * notice that names the analysis. The first covers the base evaluation and the perturbed ones, the
 * notice the base alone.
 */
#include "report/warning_text.h"

#include "calc/equilibria.h"
#include "report/format.h"
#include "report/text.h"

namespace pelorix {

namespace {

// The labels as printed: M2 of xAlM2 and xMgM2 is written "m2".
const char* WarningLabel(SiteFraction site) {
  // Indexed by the enum value of SiteFraction, so the labels must stay in the order of its
  // enumerators.
  static constexpr const char* kLabels[kTestedSiteFractions] = {
      "  xvac =", "  xNaA =", "  xNaM4 =", "  xAlm2 =", "  xMgm2 ="};
  return kLabels[static_cast<int>(site)];
}

}  // namespace

void AppendWarningText(std::string& out, const SiteWarnings& warnings) {
  for (const SiteWarning& w : warnings) {
    out += WarningLabel(w.site);
    AppendFixed(out, w.value, 6, 3);
  }
}

void AppendAnalysisWarningText(std::string& out, const AnalysisResult& result) {
  AppendWarningText(out, result.base.Formula.Warnings);
  // Index 0 of perturbedWarnings is not read: the variables count from 1.
  for (int i = 1; i <= kVariableCount; ++i) AppendWarningText(out, result.perturbedWarnings[i]);
}

std::string SiteWarningNotice(const AnalysisResult& r) {
  if (!r.Warned()) return {};
  std::string text = "analysis " + Quoted(r.label) + ":";
  bool first = true;
  for (const SiteWarning& w : r.base.Formula.Warnings) {
    text += first ? " " : ", ";
    text += SiteFractionName(w.site);
    text += " = ";
    AppendFixed(text, w.value, 0, 3);
    first = false;
  }
  return text;
}

}  // namespace pelorix
