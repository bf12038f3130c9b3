// The sample table: one CSV row (RFC 4180) per sample, numbers with 17
// significant digits as in the results table (report/csv.h). A value that
// does not exist (every number of a sample without a usable analysis, the fit
// of a sample of one analysis) is an empty field.
#pragma once

#include <string>
#include <string_view>

#include "calc/samples.h"
#include "report/columns.h"

namespace pelorix {

// One row of the table: the sample and group, its result and, in a table
// with those columns, its Monte Carlo.
struct SampleCsvRow {
  std::string_view sample, group;
  const SampleResult* result;
  const SampleMonteCarloResult* monteCarlo = nullptr;
};

// The columns every sample table has begun with (report/columns.h): sample,
// group, n_analyses, n_left_out, then T_C, T_sd_C, P_kbar, P_sd_kbar,
// TP_corr, fit, fit_limit, the unscaled sds, the shared sds, the sds without
// the calibration constants, and the spread of the analyses used (T_min_C
// ... P_max_kbar).
const ColumnTable<SampleCsvRow>& SampleColumns();

// The columns after those: method, the spots used (n_hbl, n_grt, n_pl), why
// hornblende spots were left out or lie outside the grid (n_warned,
// n_extrapolated, n_not_finite), mswd, ellipse_k, outside_analyses and
// extrapolated (true or false, empty for a sample without a value), the
// ferric-iron bracket (T_ferric_min_C ... P_ferric_max_kbar) and
// no_result_reason.
const ColumnTable<SampleCsvRow>& SampleDetailColumns();

// The Monte Carlo columns, appended when asked for (of a row with its
// monteCarlo): mc_T_sd_C, mc_P_sd_kbar, the medians and the 2.5 and 97.5 %
// points of T and P (mc_T_median_C, mc_T_lo_C, mc_T_hi_C, the same for P),
// the medians' shifts from the estimate in linear sds (mc_T_shift_sd,
// mc_P_shift_sd), and linear_ok (empty for a sample without a value).
const ColumnTable<SampleCsvRow>& SampleMonteCarloColumns();

// The method's word: "mean" or "spots".
const char* SampleMethodName(SampleMethod method);

// The header row of a table with or without the Monte Carlo columns, then
// with or without the cross-check columns (PrefixedCrossCheckColumns of
// report/results_columns.h, each sample's mean assemblage); ends with CR LF.
std::string SampleCsvHeaderLine(bool monteCarlo, bool crossCheck = false);
// The columns every sample table has begun with, sample ... P_max_kbar, as a
// header row (CR LF): a table whose header starts with them is one, whatever
// columns follow (those of this version or of an earlier one).
std::string SampleCsvHeader();

// One sample's row; ends with CR LF. With mc its columns are appended, then
// with crossCheck the cross-check columns (empty fields for a sample without
// a value).
void AppendSampleCsvRow(std::string& out, std::string_view sample, std::string_view group,
                        const SampleResult& r, const SampleMonteCarloResult* mc = nullptr,
                        bool crossCheck = false);

}  // namespace pelorix
