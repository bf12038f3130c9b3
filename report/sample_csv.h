// The sample table: one CSV row (RFC 4180) per sample, numbers with 17
// significant digits as in the results table (report/csv.h). A value that
// does not exist (every number of a sample without a usable analysis, the fit
// of a sample of one analysis) is an empty field.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "calc/samples.h"

namespace pelorix {

// The number columns after sample, group, n_analyses and n_left_out: T_C,
// T_sd_C, P_kbar, P_sd_kbar, TP_corr, fit, fit_limit, the unscaled sds, the
// shared sds, the sds without the calibration constants, and the spread of
// the analyses used (T_min_C ... P_max_kbar).
constexpr int kSampleCsvNumberCount = 17;
const std::array<std::string, kSampleCsvNumberCount>& SampleCsvNumberNames();
// Those numbers of one sample in table order.
void SampleCsvNumbers(const SampleResult& r, double* values);

// The columns after those: method, the spots used (n_hbl, n_grt, n_pl), why
// hornblende spots were left out or lie outside the grid (n_warned,
// n_extrapolated, n_not_finite), mswd, ellipse_k, outside_analyses and
// extrapolated (true or false), the ferric-iron bracket (T_ferric_min_C ...
// P_ferric_max_kbar) and no_result_reason.
constexpr int kSampleCsvDetailCount = 16;
const std::array<std::string, kSampleCsvDetailCount>& SampleCsvDetailNames();
// The numbers among them: mswd, ellipse_k and the bracket.
constexpr int kSampleCsvDetailNumberCount = 6;
void SampleCsvDetailNumbers(const SampleResult& r, double* values);
// The method's word: "mean" or "spots".
const char* SampleMethodName(SampleMethod method);

// The Monte Carlo columns, appended when asked for: mc_T_sd_C,
// mc_P_sd_kbar, the medians and the 2.5 and 97.5 % points of T and P
// (mc_T_median_C, mc_T_lo_C, mc_T_hi_C, the same for P), the medians'
// shifts from the estimate in linear sds (mc_T_shift_sd, mc_P_shift_sd),
// and linear_ok; all numbers but the last.
constexpr int kSampleCsvMonteCarloCount = 11;
void SampleCsvMonteCarloNumbers(const SampleMonteCarloResult& mc, double* values);
const std::array<std::string, kSampleCsvMonteCarloCount>& SampleCsvMonteCarloNames();

// The header row of a table with or without the Monte Carlo columns; ends
// with CR LF.
std::string SampleCsvHeaderLine(bool monteCarlo);
// The columns every sample table has begun with, sample ... P_max_kbar, as a
// header row (CR LF): a table whose header starts with them is one, whatever
// columns follow (those of this version or of an earlier one).
std::string SampleCsvHeader();

// One sample's row; ends with CR LF. With mc its columns are appended
// (linear_ok as true or false, empty for a sample without a usable analysis).
void AppendSampleCsvRow(std::string& out, std::string_view sample, std::string_view group,
                        const SampleResult& r, const SampleMonteCarloResult* mc = nullptr);

}  // namespace pelorix
