// Helpers shared by the tests: analyses as VarVectors and temporary files.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "calc/state.h"

namespace pelorix::test {

// The header line naming the eleven oxides in table order.
inline const std::string kHeader = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n";

// A VarVector from the eleven oxides, the four mineral values and the
// reaction constants of a run.
inline Vector20 Analysis(std::initializer_list<double> oxides,
                         std::initializer_list<double> minerals = {0.2, 0.2, 0.58, 0.7}) {
  Vector20 x;
  int i = 1;
  for (double v : oxides) x[i++] = v;
  i = 12;
  for (double v : minerals) x[i++] = v;
  const double constants[4] = {-12.25, -6.41, 26.17, 117.78};
  for (int k = 0; k < 4; ++k) x[16 + k] = constants[k];
  return x;
}

// The amphibole of the worked example, no Fe2O3 given.
inline Vector20 WorkedExample(double xAb = 0.7) {
  return Analysis({43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5},
                  {0.2, 0.2, 0.58, xAb});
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

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Captures what is written to a FILE* (the warning output) in memory.
class CapturedOutput {
 public:
  CapturedOutput() : file_(std::tmpfile()) {}
  ~CapturedOutput() { std::fclose(file_); }
  std::FILE* file() { return file_; }
  std::string Text() {
    std::fflush(file_);
    std::string text;
    std::rewind(file_);
    int c;
    while ((c = std::fgetc(file_)) != EOF) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  std::FILE* file_;
};

}  // namespace pelorix::test
