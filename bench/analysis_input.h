// Synthetic microprobe analyses for the benchmarks: realistic hornblende with
// garnet and plagioclase, drawn from a fixed seed so every run measures the
// same input. The ranges are those of scripts/gen_analyses.py.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace pelorix::bench {

struct Analysis {
  std::string label;
  std::array<double, 11> oxides{};    // wt%, SiO2 .. K2O in header order
  std::array<double, 4> minerals{};   // garnet xMg, xCa, xFe, plagioclase xAb
};

// count analyses; each value is already rounded to the decimals it is written
// with, so the text and the numbers describe the same analysis.
std::vector<Analysis> GenerateAnalyses(int count, std::uint64_t seed = 1);

// The input file for the analyses: header, label and number lines, end line.
std::string RenderInput(const std::vector<Analysis>& analyses);

}  // namespace pelorix::bench
