/*
 * Builds a CSV table of mineral formulas: amphibole columns from the result, then garnet and
 * plagioclase columns that need an origin. Two column tables, each built on first use, pair a name
 * and unit with a function that reads one value from a row. Header and rows walk the same tables
 * in the same order, which keeps names and cells aligned. The origin may be null; the second table
 * is then not evaluated and only its commas are written.
 */
#include "report/formulas.h"

#include <iterator>

#include "calc/oxides.h"
#include "report/csv.h"

namespace pelorix {

namespace {

using Row = FormulasRow;

// The site fractions of the amphibole formula in the table's order, with the
// site each belongs to.
struct SiteColumn {
  // Printed after "Amp "; the ending "(apfu)" also selects the column's unit, so rewording it can
  // change more than the heading.
  const char* name;
  // A pointer to member lets one reader function serve all these columns, with the position in
  // kSites as its argument.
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

// A column of four decimals.
Column<Row> Fixed(std::string name, const char* unit, double (*value)(const Row&, int),
                  int at = 0) {
  // value is a plain function pointer, so the lambdas passed in cannot capture; a loop's index
  // reaches them through at.
  return NumberColumn<Row>(std::move(name), unit, value, at, CellFormat::kFixed4);
}

const AmphiboleFormula& Formula(const Row& row) { return row.result->base.Formula; }

}  // namespace

// The returned reference stays valid until the program ends. FormulasHeaderStart relies on the
// order here: three text columns, then the first cation.
const ColumnTable<FormulasRow>& FormulasColumns() {
  static const ColumnTable<Row> columns = [] {
    ColumnTable<Row> c = {
        TextColumn<Row>("input_file", [](const Row& row, int) { return row.inputFile; }),
        TextColumn<Row>("label",
                        [](const Row& row, int) { return std::string_view(row.result->label); }),
        TextColumn<Row>("sample", [](const Row& row, int) {
          // Without an origin the text is empty, so this table can be read for every row.
          return row.origin != nullptr ? std::string_view(row.origin->sample) : std::string_view();
        }),
    };
    for (int i = 1; i <= kOxideCount; ++i) {
      c.push_back(Fixed(
          "Amp " + CationLabel(i) + " (apfu/23 O)", "apfu",
          [](const Row& row, int at) { return Formula(row).Cations[at]; }, i));
    }
    c.push_back(Fixed("Amp cation sum (apfu/23 O)", "apfu", [](const Row& row, int) {
      double sum = 0;
      for (int i = 1; i <= kOxideCount; ++i) sum += Formula(row).Cations[i];
      return sum;
    }));
    // For example, 0.5 Fe3 and 1.5 Fe2 give 0.25; with both zero the quotient is 0/0, not a
    // number.
    c.push_back(Fixed("Amp Fe3+/(Fe3+ + Fe2+)", "", [](const Row& row, int) {
      const AmphiboleFormula& f = Formula(row);
      return f.Cations[Fe3] / (f.Cations[Fe3] + f.Cations[Fe2]);
    }));
    for (int k = 0; k < static_cast<int>(std::size(kSites)); ++k) {
      // AlIV and AlVI are cations, the rest site fractions.
      const std::string_view name = kSites[k].name;
      c.push_back(Fixed(
          std::string("Amp ") + kSites[k].name, name.ends_with("(apfu)") ? "apfu" : "",
          [](const Row& row, int at) { return Formula(row).*kSites[at].value; }, k));
    }
    return c;
  }();
  return columns;
}

// Apart from Pl Ab, these readers dereference row.origin unchecked, so they may run only when it
// is not null.
const ColumnTable<FormulasRow>& FormulasOriginColumns() {
  static const ColumnTable<Row> columns = [] {
    ColumnTable<Row> c;
    // These arrays start at 0 while the amphibole's Cations is read from 1, so cation 1 is
    // garnetCations[0].
    for (int i = 1; i <= kOxideCount; ++i) {
      c.push_back(Fixed(
          "Grt " + CationLabel(i) + " (apfu/12 O)", "apfu",
          [](const Row& row, int at) { return row.origin->garnetCations[at - 1]; }, i));
    }
    c.push_back(Fixed("Grt alm (mole fraction)", "", [](const Row& row, int) {
      return row.origin->alm;
    }));
    c.push_back(Fixed("Grt prp (mole fraction)", "", [](const Row& row, int) {
      return row.origin->prp;
    }));
    c.push_back(Fixed("Grt grs (mole fraction)", "", [](const Row& row, int) {
      return row.origin->grs;
    }));
    c.push_back(Fixed("Grt sps (mole fraction)", "", [](const Row& row, int) {
      return row.origin->sps;
    }));
    for (int i = 1; i <= kOxideCount; ++i) {
      c.push_back(Fixed(
          "Pl " + CationLabel(i) + " (apfu/8 O)", "apfu",
          [](const Row& row, int at) { return row.origin->plagioclaseCations[at - 1]; }, i));
    }
    // xAb is the value the calculation used; An and Or its companions.
    c.push_back(Fixed("Pl An (mole fraction)", "", [](const Row& row, int) {
      return row.origin->xAn;
    }));
    c.push_back(Fixed("Pl Ab (mole fraction)", "", [](const Row& row, int) {
      return row.result->minerals[kMineralCount];
    }));
    c.push_back(Fixed("Pl Or (mole fraction)", "", [](const Row& row, int) {
      return row.origin->xOr;
    }));
    return c;
  }();
  return columns;
}

std::string FormulasHeaderStart() {
  // Up to the first cation of the amphibole, with the comma after it.
  const ColumnTable<Row>& c = FormulasColumns();
  return c[0].name + ',' + c[1].name + ',' + c[2].name + ',' + c[3].name + ',';
}

std::string FormulasHeader() {
  std::string h;
  AppendColumnNames(h, FormulasColumns());
  AppendColumnNames(h, FormulasOriginColumns());
  h.erase(0, 1);  // the first name has no comma before it
  h += "\r\n";
  return h;
}

void AppendFormulasRow(std::string& out, std::string_view inputFile, const AnalysisResult& r,
                       const TableOrigin* origin) {
  // The row points to r and origin rather than copying them, so it is used only within this call.
  const Row row{inputFile, &r, origin};
  const ColumnTable<Row>& columns = FormulasColumns();
  AppendCell(out, columns.front(), row);
  for (std::size_t k = 1; k < columns.size(); ++k) {
    out.push_back(',');
    AppendCell(out, columns[k], row);
  }
  if (origin == nullptr) {
    // One comma per origin column keeps the field count equal to the header's: 3 such columns
    // would give ",,,", three empty fields.
    out.append(FormulasOriginColumns().size(), ',');
  } else {
    AppendColumnCells(out, FormulasOriginColumns(), row);
  }
  out += "\r\n";
}

}  // namespace pelorix
