#include "report/sample_csv.h"

#include <cmath>

#include "report/csv.h"

namespace pelorix {

namespace {

// A number, or an empty field where there is none.
void AppendSampleNumber(std::string& out, double x) {
  out.push_back(',');
  if (!std::isnan(x)) AppendCsvNumber(out, x);
}

}  // namespace

const std::array<std::string, kSampleCsvNumberCount>& SampleCsvNumberNames() {
  static const std::array<std::string, kSampleCsvNumberCount> names = {
      "T_C",           "T_sd_C",           "P_kbar",          "P_sd_kbar",
      "TP_corr",       "fit",              "fit_limit",       "T_sd_unscaled_C",
      "P_sd_unscaled_kbar", "T_shared_sd_C", "P_shared_sd_kbar", "T_sd_nocal_C",
      "P_sd_nocal_kbar", "T_min_C",        "T_max_C",         "P_min_kbar",
      "P_max_kbar"};
  return names;
}

void SampleCsvNumbers(const SampleResult& r, double* v) {
  for (double x : {r.t, r.sdT, r.p, r.sdP, r.corr, r.fit, r.fitLimit, r.sdTUnscaled,
                   r.sdPUnscaled, r.sharedSdT, r.sharedSdP, r.noCalSdT, r.noCalSdP, r.tMin,
                   r.tMax, r.pMin, r.pMax}) {
    *v++ = x;
  }
}

const std::array<std::string, kSampleCsvDetailCount>& SampleCsvDetailNames() {
  static const std::array<std::string, kSampleCsvDetailCount> names = {
      "method",          "n_hbl",           "n_grt",           "n_pl",
      "n_warned",        "n_extrapolated",  "n_not_finite",    "mswd",
      "ellipse_k",       "outside_analyses", "extrapolated",   "T_ferric_min_C",
      "T_ferric_max_C",  "P_ferric_min_kbar", "P_ferric_max_kbar", "no_result_reason"};
  return names;
}

void SampleCsvDetailNumbers(const SampleResult& r, double* v) {
  for (double x : {r.mswd, r.ellipseK, r.ferricMinT, r.ferricMaxT, r.ferricMinP, r.ferricMaxP}) {
    *v++ = x;
  }
}

const char* SampleMethodName(SampleMethod method) {
  switch (method) {
    case SampleMethod::kMean: return "mean";
    case SampleMethod::kSpots: return "spots";
  }
  return "";
}

const std::array<std::string, kSampleCsvMonteCarloCount>& SampleCsvMonteCarloNames() {
  static const std::array<std::string, kSampleCsvMonteCarloCount> names = {
      "mc_T_sd_C",       "mc_P_sd_kbar",  "mc_T_median_C", "mc_T_lo_C",
      "mc_T_hi_C",       "mc_P_median_kbar", "mc_P_lo_kbar", "mc_P_hi_kbar",
      "mc_T_shift_sd",   "mc_P_shift_sd", "linear_ok"};
  return names;
}

void SampleCsvMonteCarloNumbers(const SampleMonteCarloResult& mc, double* v) {
  for (double x : {mc.t.sd, mc.p.sd, mc.t.p50, mc.t.p2_5, mc.t.p97_5, mc.p.p50, mc.p.p2_5,
                   mc.p.p97_5, mc.shiftT, mc.shiftP}) {
    *v++ = x;
  }
}

std::string SampleCsvHeader() {
  std::string h = "sample,group,n_analyses,n_left_out";
  for (const std::string& name : SampleCsvNumberNames()) h += ',' + name;
  h += "\r\n";
  return h;
}

std::string SampleCsvHeaderLine(bool monteCarlo) {
  std::string h = "sample,group,n_analyses,n_left_out";
  for (const std::string& name : SampleCsvNumberNames()) h += ',' + name;
  for (const std::string& name : SampleCsvDetailNames()) h += ',' + name;
  if (monteCarlo) {
    for (const std::string& name : SampleCsvMonteCarloNames()) h += ',' + name;
  }
  h += "\r\n";
  return h;
}

void AppendSampleCsvRow(std::string& out, std::string_view sample, std::string_view group,
                        const SampleResult& r, const SampleMonteCarloResult* mc) {
  AppendCsvField(out, sample);
  out.push_back(',');
  AppendCsvField(out, group);
  out += ',' + std::to_string(r.analyses) + ',' + std::to_string(r.leftOut);
  double values[kSampleCsvNumberCount];
  SampleCsvNumbers(r, values);
  for (double x : values) AppendSampleNumber(out, x);
  out.push_back(',');
  out += SampleMethodName(r.method);
  for (int n : {r.hornblende, r.garnet, r.plagioclase, r.warned, r.extrapolatedSpots,
                r.notFinite}) {
    out += ',' + std::to_string(n);
  }
  double details[kSampleCsvDetailNumberCount];
  SampleCsvDetailNumbers(r, details);
  AppendSampleNumber(out, details[0]);
  AppendSampleNumber(out, details[1]);
  const bool value = r.noResultReason.empty();
  out.push_back(',');
  if (value) out += r.outsideAnalyses ? "true" : "false";
  out.push_back(',');
  if (value) out += r.extrapolated ? "true" : "false";
  for (int k = 2; k < kSampleCsvDetailNumberCount; ++k) AppendSampleNumber(out, details[k]);
  out.push_back(',');
  AppendCsvField(out, r.noResultReason);
  if (mc != nullptr) {
    double numbers[kSampleCsvMonteCarloCount - 1];
    SampleCsvMonteCarloNumbers(*mc, numbers);
    for (double x : numbers) AppendSampleNumber(out, x);
    out.push_back(',');
    if (value) out += mc->linearOk ? "true" : "false";
  }
  out += "\r\n";
}

}  // namespace pelorix
