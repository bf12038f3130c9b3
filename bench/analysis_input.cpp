#include "analysis_input.h"

#include <cstdio>
#include <cstdlib>
#include <random>

namespace pelorix::bench {

namespace {

// Uniform in [lo, hi) from the top 53 bits of the engine: the engine's output
// sequence is fixed by the standard, unlike the library's distributions.
class Draw {
 public:
  explicit Draw(std::uint64_t seed) : engine_(seed) {}
  double Uniform(double lo, double hi) {
    const double u = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    return lo + (hi - lo) * u;
  }
  std::size_t Index(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }

 private:
  std::mt19937_64 engine_;
};

// value written with the given decimals, and read back: what the program sees.
double Rounded(double value, int decimals, std::string& text) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  if (!text.empty()) text.push_back(' ');
  text += buf;
  return std::strtod(buf, nullptr);
}

constexpr double kFeoPerFe2o3 = 0.8998;  // 2 FeO / Fe2O3 by weight

}  // namespace

std::vector<Analysis> GenerateAnalyses(int count, std::uint64_t seed) {
  static const char* const kSamples[] = {"amphibole", "hbl", "amph", "hornblende"};
  static const char* const kSites[] = {"core", "rim", "mantle", "inclusion", "matrix"};
  Draw draw(seed);
  std::vector<Analysis> out;
  out.reserve(static_cast<std::size_t>(count));
  std::string scratch;
  for (int n = 1; n <= count; ++n) {
    Analysis a;
    double raw[11];
    raw[0] = draw.Uniform(40.0, 48.0);   // SiO2
    raw[1] = draw.Uniform(0.5, 2.0);     // TiO2
    raw[2] = draw.Uniform(9.0, 15.0);    // Al2O3
    raw[3] = draw.Uniform(0.0, 0.1);     // Cr2O3
    raw[4] = 0;                          // Fe2O3: estimated by the program
    raw[5] = draw.Uniform(12.0, 18.0);   // FeO
    if (draw.Uniform(0, 1) < 0.2) {      // one in five gives its ferric iron
      raw[4] = draw.Uniform(2.0, 4.0);
      raw[5] -= raw[4] * kFeoPerFe2o3;
    }
    raw[6] = draw.Uniform(0.1, 0.4);     // MnO
    raw[7] = draw.Uniform(8.0, 13.0);    // MgO
    raw[8] = draw.Uniform(10.5, 12.0);   // CaO
    raw[9] = draw.Uniform(1.0, 2.0);     // Na2O
    raw[10] = draw.Uniform(0.2, 1.0);    // K2O
    for (int i = 0; i < 11; ++i) a.oxides[i] = Rounded(raw[i], 2, scratch);

    const double xMg = draw.Uniform(0.10, 0.25);
    const double xCa = draw.Uniform(0.15, 0.30);
    const double xSps = draw.Uniform(0.02, 0.05);
    const double minerals[4] = {xMg, xCa, 1 - xMg - xCa - xSps, draw.Uniform(0.55, 0.85)};
    for (int i = 0; i < 4; ++i) a.minerals[i] = Rounded(minerals[i], 3, scratch);
    scratch.clear();

    a.label = std::string(kSamples[draw.Index(4)]) + " " + kSites[draw.Index(5)] + " " +
              std::to_string(n);
    out.push_back(std::move(a));
  }
  return out;
}

std::string RenderInput(const std::vector<Analysis>& analyses) {
  std::string text = "SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO Na2O K2O\n";
  text.reserve(text.size() + analyses.size() * 110 + 16);
  char buf[32];
  for (const Analysis& a : analyses) {
    text += a.label;
    text.push_back('\n');
    for (int i = 0; i < 11; ++i) {
      std::snprintf(buf, sizeof buf, i == 0 ? "%.2f" : " %.2f", a.oxides[i]);
      text += buf;
    }
    text.push_back('\n');
    for (int i = 0; i < 4; ++i) {
      std::snprintf(buf, sizeof buf, i == 0 ? "%.3f" : " %.3f", a.minerals[i]);
      text += buf;
    }
    text.push_back('\n');
  }
  text += "*end of data\n";
  return text;
}

}  // namespace pelorix::bench
