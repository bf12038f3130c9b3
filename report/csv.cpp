#include "report/csv.h"

#include <charconv>
#include <cmath>

namespace pelorix {

namespace {
constexpr const char* kTemperatures[9] = {"400", "450", "500", "550", "600",
                                          "650", "700", "750", "800"};
}

void AppendCsvField(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

void AppendCsvNumber(std::string& out, double x) {
  if (std::isnan(x)) {
    out += "nan";
  } else if (std::isinf(x)) {
    out += x < 0 ? "-inf" : "inf";
  } else {
    char text[32];
    auto result = std::to_chars(text, text + sizeof text, x, std::chars_format::general, 17);
    out.append(text, result.ptr);
  }
}

std::string CsvHeader() {
  std::string h = "input_file,label,warnings,T_5kbar_C,T_5kbar_sd_C,"
                  "P_tr-ts_600C_kbar,P_tr-ts_600C_sd_kbar,"
                  "P_tr-pa_600C_kbar,P_tr-pa_600C_sd_kbar,"
                  "P_tr-gl_600C_kbar,P_tr-gl_600C_sd_kbar";
  for (const char* t : kTemperatures) {
    h += ",avP_";
    h += t;
    h += "C_kbar,avP_";
    h += t;
    h += "C_sd_kbar,avP_";
    h += t;
    h += "C_fit";
  }
  h += ",intersection_T_C,intersection_P_kbar,intersection_T_sd_C,intersection_P_sd_kbar,"
       "intersection_TP_corr\r\n";
  return h;
}

void AppendCsvRow(std::string& out, std::string_view inputFile, const AnalysisResults& r) {
  AppendCsvField(out, inputFile);
  out.push_back(',');
  AppendCsvField(out, r.label);
  out.push_back(',');
  std::string_view warnings = r.warningList;
  while (!warnings.empty() && warnings.front() == ' ') warnings.remove_prefix(1);
  AppendCsvField(out, warnings);
  auto number = [&out](double x) {
    out.push_back(',');
    AppendCsvNumber(out, x);
  };
  number(r.thermometer[2]);
  number(r.outputSd[3]);
  number(r.ptrts[4]);
  number(r.outputSd[0]);
  number(r.ptrpa[4]);
  number(r.outputSd[1]);
  number(r.ptrgl[4]);
  number(r.outputSd[2]);
  for (int i = 0; i < 9; ++i) {
    number(r.avP[i]);
    number(r.avPSd[i]);
    number(r.avPFit[i]);
  }
  number(r.crossT);
  number(r.crossP);
  number(r.cross.crossSdT);
  number(r.cross.crossSdP);
  number(r.cross.crossCorr);
  out += "\r\n";
}

}  // namespace pelorix
