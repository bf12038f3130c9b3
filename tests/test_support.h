// Helpers shared by the tests: analyses as VarVectors and temporary files.
#pragma once

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calibration.h"
#include "calc/equilibria.h"
#include "calc/monte_carlo.h"
#include "calc/oxides.h"
#include "calc/vector20.h"

namespace pelorix::test {

// The header line naming the eleven oxides in table order.
inline const std::string kHeader = OxideHeaderLine() + "\n";

// A VarVector from the eleven oxides, the four mineral values and the
// reaction constants of a run.
inline Vector20 Analysis(std::initializer_list<double> oxides,
                         std::initializer_list<double> minerals = {0.2, 0.2, 0.58, 0.7}) {
  Vector20 x;
  int i = 1;
  for (double v : oxides) x[i++] = v;
  i = kOxideCount + 1;
  for (double v : minerals) x[i++] = v;
  for (int k = 1; k <= kEquilibriumCount; ++k) {
    x[kFirstConstant + k - 1] = DefaultCalibration().ReactionConstants[k];
  }
  return x;
}

// The amphibole of the worked example, no Fe2O3 given.
inline Vector20 WorkedExample(double xAb = 0.7) {
  return Analysis({43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5},
                  {0.2, 0.2, 0.58, xAb});
}

// A Monte Carlo result whose every quantity agrees with its linear sd of 1.
inline MonteCarloResult AgreeingMonteCarlo() {
  MonteCarloResult r;
  r.samples = 1000;
  MonteCarloStats s;
  s.finite = 1000;
  s.sd = 1;
  s.p2_5 = -1.96;
  s.p50 = 0;
  s.p97_5 = 1.96;
  r.thermometer = r.avP600 = r.crossT = r.crossP = s;
  r.barometers = {s, s, s};
  r.outputSd = {1, 1, 1, 1};
  r.avP600SdUnscaled = r.crossSdTUnscaled = r.crossSdPUnscaled = 1;
  return r;
}

// The name of a case in a table of cases, as the test runner shows it: its
// letters and digits, each run of other characters as one underscore (an
// apostrophe is dropped), so that a failing case is named in the runner's
// list. For gtest's INSTANTIATE_TEST_SUITE_P name generator.
inline std::string CaseName(std::string_view words) {
  std::string name;
  bool gap = false;
  for (const char c : words) {
    const bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c == '\'') continue;
    if (!word) {
      gap = true;
      continue;
    }
    if (gap && !name.empty()) name += '_';
    gap = false;
    name += c;
  }
  return name.empty() ? "empty" : name;
}

// The name of a case given by a short text whose signs matter (a number, a
// name to pad): its letters and digits, each other character spelt as a word
// between underscores ("-0.5" is minus_0_point_5, "" is empty), so that two
// texts never share a name.
inline std::string SpelledName(std::string_view text) {
  static const struct {
    char c;
    const char* word;
  } kWords[] = {{'+', "plus"},  {'-', "minus"},      {'.', "point"},     {',', "comma"},
                {' ', "space"}, {'\t', "tab"},         {'\n', "lf"},        {'\r', "cr"},
                {'"', "quote"}, {'_', "underscore"}, {'/', "slash"},     {'\\', "backslash"},
                {'(', "open"},  {')', "close"}};
  std::string name;
  bool inWord = false;  // within a run of letters and digits
  for (const char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!name.empty() && !(alnum && inWord)) name += '_';
    inWord = alnum;
    if (alnum) {
      name += c;
      continue;
    }
    std::string word;
    for (const auto& w : kWords) {
      if (w.c == c) word = w.word;
    }
    if (word.empty()) {
      const char* hex = "0123456789abcdef";
      word = std::string("x") + hex[static_cast<unsigned char>(c) >> 4] +
             hex[static_cast<unsigned char>(c) & 15];
    }
    name += word;
  }
  return name.empty() ? "empty" : name;
}

// The name of a case given by a double: its shortest decimal, signs spelt
// (-0.5 is minus_0_point_5, 1e-300 is 1e_minus_300).
inline std::string NumberName(double x) {
  char text[32];
  const char* end = std::to_chars(text, text + sizeof text, x).ptr;
  return SpelledName(std::string_view(text, static_cast<std::size_t>(end - text)));
}

// A fresh directory for one test's files.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/pelorix-test-XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  std::string Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(File(name), std::ios::binary) << bytes;
    return File(name);
  }

 private:
  std::string path_;
};

// The rows of a CSV text as the results table writes it (RFC 4180: quoted
// fields may hold commas, doubled quotes and line ends; rows end with CR LF
// or LF).
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (std::size_t k = 0; k < text.size(); ++k) {
    const char c = text[k];
    if (quoted) {
      if (c == '"' && k + 1 < text.size() && text[k + 1] == '"') {
        field += '"';
        ++k;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = any = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      any = true;
    } else if (c == '\n') {
      if (!field.empty() && field.back() == '\r') field.pop_back();
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// Whether text holds part (a message, a report line).
inline bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A golden report as this version writes it: the banner's third line,
// "Pelorix <version>", carries the version of the build, so a new version
// changes no golden file.
inline std::string ExpectedReport(const std::string& path) {
  std::string text = ReadFile(path);
  std::size_t start = 0;
  for (int line = 1; line < 3 && start != std::string::npos; ++line) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || text.compare(start, 8, "Pelorix ") != 0) return text;
  const std::size_t end = text.find('\n', start);
  std::string banner = "Pelorix ";
  banner += PELORIX_VERSION;
  text.replace(start, end == std::string::npos ? std::string::npos : end - start, banner);
  return text;
}

}  // namespace pelorix::test
