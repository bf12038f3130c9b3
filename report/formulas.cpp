/*
 * Builds the header and the rows of a CSV table, one row of mineral formulas for each analysis.
 * FormulasHeader and AppendFormulasRow walk the same column groups in the same order, so a column
 * added to one must be added to the other at the same place. The site columns come from one shared
 * list, kSites, which keeps those two in step by itself.
 */
#include "report/formulas.h"

#include <cmath>

#include "calc/oxides.h"
#include "report/csv.h"
#include "report/format.h"

namespace pelorix {

namespace {

// The site fractions of the amphibole formula in the table's order, with the
// site each belongs to.
struct SiteColumn {
  // Goes into the header without CSV quoting, so it must hold no comma, quote or line break.
  const char* name;
  double AmphiboleFormula::*value;
};
constexpr SiteColumn kSites[] = {
    {"xvac (A)", &AmphiboleFormula::xvac},      {"xNaA (A)", &AmphiboleFormula::xNaA},
    {"xNaM4 (M4)", &AmphiboleFormula::xNaM4},   {"xCaM4 (M4)", &AmphiboleFormula::xCaM4},
    {"xAlM2 (M2)", &AmphiboleFormula::xAlM2},   {"xMgM2 (M2)", &AmphiboleFormula::xMgM2},
    {"xFeM2 (M2)", &AmphiboleFormula::xFeM2},   {"xFe3M2 (M2)", &AmphiboleFormula::xFe3M2},
    {"xAlT1 (T1)", &AmphiboleFormula::xAlT1},   {"XFe = Fe2+/(Fe2+ + Mg)", &AmphiboleFormula::XFe},
    {"AlIV (apfu)", &AmphiboleFormula::AlIV},   {"AlVI (apfu)", &AmphiboleFormula::AlVI},
};

// A cation's name as petrologists write it: Fe3 and Fe2 with their charges.
std::string CationLabel(int i) {
  if (i == Fe3) return "Fe3+";
  if (i == Fe2) return "Fe2+";
  return CationName(i);
}

// The comma comes first and closes the field before, so a row needs no trailing separator; width 0
// means no padding.
void AppendValue(std::string& out, double x) {
  out.push_back(',');
  AppendFixed(out, x, 0, 4);
}

void AppendEmpty(std::string& out, int count) { out.append(static_cast<std::size_t>(count), ','); }

constexpr int kEndMembers = 4;

}  // namespace

// Written out by hand, so it must stay equal to the start of FormulasHeader's result, which
// depends on CationLabel(1).
const char* const kFormulasHeaderStart = "input_file,label,sample,Amp Si (apfu/23 O),";

std::string FormulasHeader() {
  std::string h = "input_file,label,sample";
  for (int i = 1; i <= kOxideCount; ++i) h += ",Amp " + CationLabel(i) + " (apfu/23 O)";
  h += ",Amp cation sum (apfu/23 O),Amp Fe3+/(Fe3+ + Fe2+)";
  for (const SiteColumn& site : kSites) {
    h += ",Amp ";
    h += site.name;
  }
  for (int i = 1; i <= kOxideCount; ++i) h += ",Grt " + CationLabel(i) + " (apfu/12 O)";
  for (const char* member : {"alm", "prp", "grs", "sps"}) {
    h += ",Grt ";
    h += member;
    h += " (mole fraction)";
  }
  for (int i = 1; i <= kOxideCount; ++i) h += ",Pl " + CationLabel(i) + " (apfu/8 O)";
  h += ",Pl An (mole fraction),Pl Ab (mole fraction),Pl Or (mole fraction)\r\n";
  return h;
}

void AppendFormulasRow(std::string& out, std::string_view inputFile, const AnalysisResult& r,
                       const TableOrigin* origin) {
  AppendCsvField(out, inputFile);
  out.push_back(',');
  AppendCsvField(out, r.label);
  out.push_back(',');
  // Without an origin the sample field stays empty, but its comma is already written.
  if (origin != nullptr) AppendCsvField(out, origin->sample);

  const AmphiboleFormula& f = r.base.Formula;
  double sum = 0;
  for (int i = 1; i <= kOxideCount; ++i) {
    AppendValue(out, f.Cations[i]);
    // Adds the unrounded values, so the printed sum can differ in the last decimal from the sum of
    // the printed cations.
    sum += f.Cations[i];
  }
  AppendValue(out, sum);
  // With no iron at all this is 0/0 and the field reads "Nan".
  AppendValue(out, f.Cations[Fe3] / (f.Cations[Fe3] + f.Cations[Fe2]));
  for (const SiteColumn& site : kSites) AppendValue(out, f.*site.value);

  if (origin == nullptr) {
    // One comma per column that the other branch fills, which keeps both kinds of row equally
    // long.
    AppendEmpty(out, 2 * kOxideCount + kEndMembers + 3);
  } else {
    for (double c : origin->garnetCations) AppendValue(out, c);
    for (double x : {origin->alm, origin->prp, origin->grs, origin->sps}) AppendValue(out, x);
    for (double c : origin->plagioclaseCations) AppendValue(out, c);
    // xAb is the value the calculation used; An and Or its companions.
    for (double x : {origin->xAn, r.minerals[kMineralCount], origin->xOr}) AppendValue(out, x);
  }
  out += "\r\n";
}

}  // namespace pelorix
