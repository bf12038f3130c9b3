/*
 * Builds the header and the rows of the sample table from the same lists of columns, so that a
 * column's name and its cells come from one entry. Each list is made on first use and holds
 * functions that pick one value out of a Row, which only points at the caller's data. The header
 * functions and AppendSampleCsvRow go through the lists in one order: leading columns, details,
 * Monte Carlo, cross-check. The caller has to ask for the same optional parts in the header and in
 * every row, since nothing here compares the two.
 */
#include "report/sample_csv.h"

#include <limits>

#include "report/csv.h"
#include "report/results_columns.h"

namespace pelorix {

namespace {

using Row = SampleCsvRow;

// Stands for a value that does not exist; unlike 0 it cannot be taken for a real number or for a
// false flag.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// A number of the sample's result, an empty field where there is none.
Column<Row> Optional(std::string name, const char* unit, double (*value)(const Row&, int)) {
  // value is a plain function pointer, so a lambda passed to Optional must capture nothing: all it
  // needs has to come from the row.
  return NumberColumn<Row>(std::move(name), unit, value, 0, CellFormat::kOptional);
}

// A flag of a sample with a value; none without one.
double FlagOfValue(const Row& row, bool flag) {
  // An empty noResultReason is what marks a sample with a value. With it, true gives 1 and false
  // gives 0; with any reason set the answer is kNone whatever the flag holds, so a flag left at
  // its default is not reported as false.
  return row.result->noResultReason.empty() ? (flag ? 1 : 0) : kNone;
}

}  // namespace

const ColumnTable<SampleCsvRow>& SampleColumns() {
  // The order of the entries is the order of the fields. These names alone make up
  // SampleCsvHeader, so adding, renaming or moving one changes the beginning by which a sample
  // table is known; a new column belongs in one of the later lists.
  static const ColumnTable<Row> columns = {
      TextColumn<Row>("sample", [](const Row& s, int) { return s.sample; }),
      TextColumn<Row>("group", [](const Row& s, int) { return s.group; }),
      CountColumn<Row>("n_analyses", [](const Row& s, int) { return double(s.result->analyses); }),
      CountColumn<Row>("n_left_out", [](const Row& s, int) { return double(s.result->leftOut); }),
      Optional("T_C", "°C", [](const Row& s, int) { return s.result->t; }),
      Optional("T_sd_C", "°C", [](const Row& s, int) { return s.result->sdT; }),
      Optional("P_kbar", "kbar", [](const Row& s, int) { return s.result->p; }),
      Optional("P_sd_kbar", "kbar", [](const Row& s, int) { return s.result->sdP; }),
      Optional("TP_corr", "", [](const Row& s, int) { return s.result->corr; }),
      Optional("fit", "", [](const Row& s, int) { return s.result->fit; }),
      Optional("fit_limit", "", [](const Row& s, int) { return s.result->fitLimit; }),
      Optional("T_sd_unscaled_C", "°C", [](const Row& s, int) { return s.result->sdTUnscaled; }),
      Optional("P_sd_unscaled_kbar", "kbar",
               [](const Row& s, int) { return s.result->sdPUnscaled; }),
      Optional("T_shared_sd_C", "°C", [](const Row& s, int) { return s.result->sharedSdT; }),
      Optional("P_shared_sd_kbar", "kbar", [](const Row& s, int) { return s.result->sharedSdP; }),
      Optional("T_sd_nocal_C", "°C", [](const Row& s, int) { return s.result->noCalSdT; }),
      Optional("P_sd_nocal_kbar", "kbar", [](const Row& s, int) { return s.result->noCalSdP; }),
      Optional("T_min_C", "°C", [](const Row& s, int) { return s.result->tMin; }),
      Optional("T_max_C", "°C", [](const Row& s, int) { return s.result->tMax; }),
      Optional("P_min_kbar", "kbar", [](const Row& s, int) { return s.result->pMin; }),
      Optional("P_max_kbar", "kbar", [](const Row& s, int) { return s.result->pMax; }),
  };
  return columns;
}

const ColumnTable<SampleCsvRow>& SampleDetailColumns() {
  static const ColumnTable<Row> columns = {
      TextColumn<Row>("method",
                      [](const Row& s, int) {
                        // This view is of a string literal and stays valid for the whole program.
                        // The one of no_result_reason below points into the result itself, which
                        // must therefore outlive the use of the cell's text.
                        return std::string_view(SampleMethodName(s.result->method));
                      }),
      CountColumn<Row>("n_hbl", [](const Row& s, int) { return double(s.result->hornblende); }),
      CountColumn<Row>("n_grt", [](const Row& s, int) { return double(s.result->garnet); }),
      CountColumn<Row>("n_pl", [](const Row& s, int) { return double(s.result->plagioclase); }),
      CountColumn<Row>("n_warned", [](const Row& s, int) { return double(s.result->warned); }),
      CountColumn<Row>("n_extrapolated",
                       [](const Row& s, int) { return double(s.result->extrapolatedSpots); }),
      CountColumn<Row>("n_not_finite",
                       [](const Row& s, int) { return double(s.result->notFinite); }),
      Optional("mswd", "", [](const Row& s, int) { return s.result->mswd; }),
      Optional("ellipse_k", "", [](const Row& s, int) { return s.result->ellipseK; }),
      FlagColumn<Row>("outside_analyses",
                      [](const Row& s, int) { return FlagOfValue(s, s.result->outsideAnalyses); }),
      FlagColumn<Row>("extrapolated",
                      [](const Row& s, int) { return FlagOfValue(s, s.result->extrapolated); }),
      Optional("T_ferric_min_C", "°C", [](const Row& s, int) { return s.result->ferricMinT; }),
      Optional("T_ferric_max_C", "°C", [](const Row& s, int) { return s.result->ferricMaxT; }),
      Optional("P_ferric_min_kbar", "kbar", [](const Row& s, int) { return s.result->ferricMinP; }),
      Optional("P_ferric_max_kbar", "kbar", [](const Row& s, int) { return s.result->ferricMaxP; }),
      TextColumn<Row>("no_result_reason",
                      [](const Row& s, int) { return std::string_view(s.result->noResultReason); }),
  };
  return columns;
}

const ColumnTable<SampleCsvRow>& SampleMonteCarloColumns() {
  // Each function here reads through monteCarlo without testing it, so this list may be applied
  // only to a row that has one. linear_ok takes its flag from the Monte Carlo but, through
  // FlagOfValue, its emptiness from the sample's result.
  static const ColumnTable<Row> columns = {
      Optional("mc_T_sd_C", "°C", [](const Row& s, int) { return s.monteCarlo->t.sd; }),
      Optional("mc_P_sd_kbar", "kbar", [](const Row& s, int) { return s.monteCarlo->p.sd; }),
      Optional("mc_T_median_C", "°C", [](const Row& s, int) { return s.monteCarlo->t.p50; }),
      Optional("mc_T_lo_C", "°C", [](const Row& s, int) { return s.monteCarlo->t.p2_5; }),
      Optional("mc_T_hi_C", "°C", [](const Row& s, int) { return s.monteCarlo->t.p97_5; }),
      Optional("mc_P_median_kbar", "kbar", [](const Row& s, int) { return s.monteCarlo->p.p50; }),
      Optional("mc_P_lo_kbar", "kbar", [](const Row& s, int) { return s.monteCarlo->p.p2_5; }),
      Optional("mc_P_hi_kbar", "kbar", [](const Row& s, int) { return s.monteCarlo->p.p97_5; }),
      Optional("mc_T_shift_sd", "", [](const Row& s, int) { return s.monteCarlo->shiftT; }),
      Optional("mc_P_shift_sd", "", [](const Row& s, int) { return s.monteCarlo->shiftP; }),
      FlagColumn<Row>("linear_ok",
                      [](const Row& s, int) { return FlagOfValue(s, s.monteCarlo->linearOk); }),
  };
  return columns;
}

const char* SampleMethodName(SampleMethod method) {
  // There is no default case, so a compiler that checks switches over enumerations can point out a
  // method added without a word.
  switch (method) {
    case SampleMethod::kMean: return "mean";
    case SampleMethod::kSpots: return "spots";
  }
  // Reached only by a value that is none of the enumerators; an empty string rather than null
  // keeps the string_view made from it in the method column valid.
  return "";
}

// The text ends with CR LF at the place where SampleCsvHeaderLine goes on with a comma and the
// detail columns, so a test of whether a longer header begins with these names has to leave out
// the last two characters.
std::string SampleCsvHeader() {
  std::string h;
  AppendColumnNames(h, SampleColumns());
  h.erase(0, 1);  // the first name has no comma before it
  h += "\r\n";
  return h;
}

std::string SampleCsvHeaderLine(bool monteCarlo, bool crossCheck) {
  std::string h;
  AppendColumnNames(h, SampleColumns());
  AppendColumnNames(h, SampleDetailColumns());
  if (monteCarlo) AppendColumnNames(h, SampleMonteCarloColumns());
  if (crossCheck) AppendColumnNames(h, PrefixedCrossCheckColumns());
  // Only the comma before "sample" goes; the one before each later list's first name is the
  // separator between the lists.
  h.erase(0, 1);
  h += "\r\n";
  return h;
}

void AppendSampleCsvRow(std::string& out, std::string_view sample, std::string_view group,
                        const SampleResult& r, const SampleMonteCarloResult* mc,
                        bool crossCheck) {
  const Row row{sample, group, &r, mc};
  const ColumnTable<Row>& first = SampleColumns();
  // The first cell is written apart from the others because it has no comma before it. The
  // header's way, erasing the first character afterwards, would not do here: out may already hold
  // earlier rows, and position 0 belongs to them.
  AppendCell(out, first.front(), row);
  for (std::size_t k = 1; k < first.size(); ++k) {
    out.push_back(',');
    AppendCell(out, first[k], row);
  }
  // Like AppendColumnNames, this puts a comma before each entry, so one list can follow another
  // with no separator written in between.
  AppendColumnCells(out, SampleDetailColumns(), row);
  if (mc != nullptr) AppendColumnCells(out, SampleMonteCarloColumns(), row);
  if (crossCheck) {
    if (r.crossCheck) {
      AppendColumnCells(out, PrefixedCrossCheckColumns(), *r.crossCheck);
    } else {
      // One comma per column makes as many empty fields, for example ",,," for three columns, and
      // so keeps the row as wide as a header made with crossCheck.
      out.append(PrefixedCrossCheckColumns().size(), ',');
    }
  }
  out += "\r\n";
}

}  // namespace pelorix
