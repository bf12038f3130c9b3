// pelorix-mc-cloud: the Monte Carlo intersections of one analysis, for
// figures. Prints the linear values first, then one line per sample.
//
// usage: pelorix-mc-cloud N SEED SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO MnO MgO CaO
//                        Na2O K2O xMg xCa xFe xAb
//
// Output (CSV): "linear,T,P,sdT,sdP,corr" with the intersection and its
// unscaled linear sds and correlation; "mc,T,P,sdT,sdP,corr,linear_ok" with
// the Monte Carlo means, sds and correlation; then "sample,T,P" for each of
// the first N samples whose intersection is finite.
#include <cstdio>
#include <cstdlib>

#include "calc/analysis.h"
#include "calc/intersection.h"
#include "calc/monte_carlo.h"

int main(int argc, char** argv) {
  if (argc != 18) {
    std::fputs("usage: pelorix-mc-cloud N SEED <11 oxides> xMg xCa xFe xAb\n", stderr);
    return 2;
  }
  pelorix::AnalysisInput input;
  input.label = "cloud";
  for (int i = 1; i <= 11; ++i) input.oxides[i] = std::strtod(argv[2 + i], nullptr);
  for (int i = 1; i <= 4; ++i) input.minerals[i] = std::strtod(argv[13 + i], nullptr);
  const pelorix::AnalysisResult base = pelorix::EvaluateAnalysis(input);

  pelorix::MonteCarloOptions options;
  options.samples = std::strtol(argv[1], nullptr, 10);
  options.seed = std::strtoull(argv[2], nullptr, 10);
  options.cloudSize = static_cast<int>(options.samples);
  const pelorix::MonteCarloResult mc = pelorix::RunMonteCarlo(base, options, 0);
  const pelorix::IntersectionUncertainty u = pelorix::UnscaledIntersectionCovariance(
      base.outputCov, base.outputSd, base.intersection);

  std::printf("linear,%.17g,%.17g,%.17g,%.17g,%.17g\n", base.intersection.CrossT,
              base.intersection.CrossP, u.crossSdT, u.crossSdP, u.crossCorr);
  std::printf("mc,%.17g,%.17g,%.17g,%.17g,%.17g,%s\n", mc.crossT.mean, mc.crossP.mean,
              mc.crossT.sd, mc.crossP.sd, mc.crossCorr, mc.linearOk ? "true" : "false");
  for (const auto& p : mc.cloud) std::printf("sample,%.17g,%.17g\n", p[0], p[1]);
  return 0;
}
