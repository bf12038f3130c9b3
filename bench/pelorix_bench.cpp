// Benchmarks of the calculation through the entry points the front ends use:
// a whole run, one analysis, one evaluation, the reader, the report block and
// the number formatting. They only measure; nothing here judges the figures.
// The analyses are those of scripts/gen_analyses.py (1000, seed 1), written
// beside this program when it is built.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/equilibria.h"
#include "calc/monte_carlo.h"
#include "calc/oxides.h"
#include "calc/uncertainty.h"
#include "report/format.h"
#include "report/report.h"
#include "run/reader.h"
#include "run/run.h"
#include "run/state.h"

namespace {

using pelorix::AnalysisInput;
using pelorix::AnalysisResult;
using pelorix::Vector20;

constexpr int kCycle = 256;  // distinct analyses the per-analysis benchmarks cycle through

// The generated input file's bytes.
const std::string& RunInput() {
  static const std::string input = [] {
    std::ifstream in(PELORIX_BENCH_INPUT, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }();
  return input;
}

// The analyses of the input, read by the run layer's reader.
const std::vector<AnalysisInput>& Analyses() {
  static const std::vector<AnalysisInput> analyses = [] {
    std::vector<AnalysisInput> v;
    pelorix::TextSource source("bench input", RunInput());
    pelorix::ReadSource(source, [&v](const pelorix::SourceAnalysis& a) { v.push_back(a.input); });
    return v;
  }();
  return analyses;
}

// A stream that swallows the amphibole warnings, as a run with its standard
// output sent to /dev/null does.
std::FILE* NullStream() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// A whole run: the input parsed from memory, every analysis evaluated with its
// uncertainties and average pressures, the report written to /dev/null.
// Arg 1 writes the amphibole warnings to a /dev/null stream, arg 0 drops them.
void BM_RunCalculation(benchmark::State& bs) {
  const std::string& input = RunInput();
  pelorix::RunOptions options;
  options.warningOutput = bs.range(0) != 0 ? NullStream() : nullptr;
  double crossT = 0;
  const pelorix::RecordReceiver records = [&crossT](const pelorix::AnalysisRecord& r) {
    crossT = r.result.intersection.CrossT;
  };
  for (auto _ : bs) {
    pelorix::TextSource source("bench input", input);
    pelorix::TextOutput report;
    report.Create("/dev/null");
    try {
      pelorix::RunCalculation(source, report, options, records);
    } catch (const std::exception& e) {
      bs.SkipWithError(e.what());
      break;
    }
    benchmark::DoNotOptimize(crossT);
  }
  const auto analyses = static_cast<std::int64_t>(Analyses().size());
  bs.SetItemsProcessed(bs.iterations() * analyses);
  bs.SetBytesProcessed(bs.iterations() * static_cast<std::int64_t>(input.size()));
  bs.SetLabel("items = analyses");
}
BENCHMARK(BM_RunCalculation)->ArgName("warnings")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One analysis in memory through the whole calculation, as the Python module
// and the table import call it.
void BM_EvaluateAnalysis(benchmark::State& bs) {
  const std::vector<AnalysisInput>& inputs = Analyses();
  pelorix::Workspace workspace;
  auto result = std::make_unique<AnalysisResult>();
  std::size_t k = 0;
  for (auto _ : bs) {
    pelorix::EvaluateAnalysis(inputs[k], pelorix::DefaultCalibration(), workspace, *result);
    k = (k + 1) % inputs.size();
    benchmark::DoNotOptimize(result->intersection);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_EvaluateAnalysis);

// The VarVector of an analysis as the calculation hands it to an evaluation.
Vector20 VarVectorOf(const AnalysisInput& a) {
  Vector20 x;
  for (int i = 1; i <= pelorix::kOxideCount; ++i) x[i] = a.oxides[i];
  for (int i = 1; i <= 4; ++i) x[pelorix::kXMgGt + i - 1] = a.minerals[i];
  for (int i = 1; i <= 4; ++i) {
    x[pelorix::kFirstConstant + i - 1] = pelorix::DefaultCalibration().ReactionConstants[i];
  }
  return x;
}

// One evaluation: amphibole formula, the four equilibria on their grids.
// Each call works on a fresh copy of x since the ferric-iron estimate
// rewrites Fe2O3 and FeO.
void BM_EvaluateEquilibria(benchmark::State& bs) {
  std::vector<Vector20> inputs;
  for (int i = 0; i < kCycle; ++i) inputs.push_back(VarVectorOf(Analyses()[i]));
  auto results = std::make_unique<pelorix::EvaluationResults>();
  Vector20 out;
  std::size_t k = 0;
  for (auto _ : bs) {
    Vector20 x = inputs[k];
    k = (k + 1) % inputs.size();
    pelorix::EvaluateEquilibria(pelorix::OxideTable(), x, out, *results);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(results->TgthbGrid);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_EvaluateEquilibria);

// The worked example analysis alone, for a figure free of input variety.
void BM_EvaluateEquilibria_Example(benchmark::State& bs) {
  AnalysisInput a;
  const double oxides[11] = {43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5};
  const double minerals[4] = {0.2, 0.2, 0.58, 0.7};
  for (int i = 1; i <= 11; ++i) a.oxides[i] = oxides[i - 1];
  for (int i = 1; i <= 4; ++i) a.minerals[i] = minerals[i - 1];
  const Vector20 input = VarVectorOf(a);
  auto results = std::make_unique<pelorix::EvaluationResults>();
  Vector20 out;
  for (auto _ : bs) {
    Vector20 x = input;
    pelorix::EvaluateEquilibria(pelorix::OxideTable(), x, out, *results);
    benchmark::DoNotOptimize(out);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_EvaluateEquilibria_Example);

// Input parsing alone: header, then label and fifteen numbers per analysis.
void BM_Stage_ReadAnalyses(benchmark::State& bs) {
  const std::string& input = RunInput();
  auto reader = std::make_unique<pelorix::TextReader>();
  AnalysisInput analysis;
  long line = 0;
  for (auto _ : bs) {
    reader->File.OpenMemory(input);
    pelorix::ReadHeader(*reader);
    int count = 0;
    for (;;) {
      pelorix::ReadAnalysis(*reader, analysis, line);
      if (reader->EndOfInput) break;
      ++count;
    }
    benchmark::DoNotOptimize(count);
    reader->File.Close();
  }
  bs.SetItemsProcessed(bs.iterations() * static_cast<std::int64_t>(Analyses().size()));
}
BENCHMARK(BM_Stage_ReadAnalyses)->Unit(benchmark::kMicrosecond);

// Results of the first analyses, for the stage benchmarks below.
const std::vector<AnalysisResult>& Results() {
  static const std::vector<AnalysisResult> results = [] {
    std::vector<AnalysisResult> v;
    for (int i = 0; i < kCycle; ++i) v.push_back(pelorix::EvaluateAnalysis(Analyses()[i]));
    return v;
  }();
  return results;
}

// The forward-difference Jacobian: one perturbed evaluation per active input.
void BM_Stage_NumericJacobian(benchmark::State& bs) {
  const std::vector<AnalysisResult>& results = Results();
  auto scratch = std::make_unique<pelorix::EvaluationResults>();
  pelorix::Matrix20 jacobian;
  std::size_t k = 0;
  for (auto _ : bs) {
    const AnalysisResult& r = results[k];
    k = (k + 1) % results.size();
    pelorix::NumericJacobian(pelorix::OxideTable(), r.variables, r.outputs, r.inputActive,
                             r.outputActive, pelorix::kVariableCount, pelorix::kOutputCount,
                             jacobian, *scratch, nullptr);
    benchmark::DoNotOptimize(jacobian);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_Stage_NumericJacobian);

// One analysis' block of the report as text.
void BM_Stage_AppendReportBlock(benchmark::State& bs) {
  const std::vector<AnalysisResult>& results = Results();
  std::string block;
  std::size_t k = 0;
  for (auto _ : bs) {
    block.clear();
    pelorix::AppendReportBlock(block, results[k]);
    k = (k + 1) % results.size();
    benchmark::DoNotOptimize(block.data());
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_Stage_AppendReportBlock);

// Number formatting on the values a report block holds: weight per cent,
// cations, standard deviations, pressures, fits, a negative site fraction and
// a temperature.
struct FixedCase {
  double x;
  int w, d;
};
constexpr FixedCase kFixedCases[] = {
    {41.07, 6, 2}, {0.197, 6, 3}, {0.0961, 6, 3}, {6.1234, 6, 1}, {-2.45, 6, 1},
    {8.5612, 6, 2}, {0.009, 8, 3}, {-0.018, 6, 3}, {535.26, 5, 0}, {10.0, 6, 1},
};
constexpr int kFixedCaseCount = sizeof kFixedCases / sizeof kFixedCases[0];

void BM_FormatFixed(benchmark::State& bs) {
  for (auto _ : bs) {
    for (const FixedCase& c : kFixedCases) {
      std::string text = pelorix::FormatFixed(c.x, c.w, c.d);
      benchmark::DoNotOptimize(text.data());
    }
  }
  bs.SetItemsProcessed(bs.iterations() * kFixedCaseCount);
}
BENCHMARK(BM_FormatFixed);

// The report's own path: appended to a line that keeps its capacity.
void BM_AppendFixed(benchmark::State& bs) {
  std::string line;
  line.reserve(256);
  for (auto _ : bs) {
    line.clear();
    for (const FixedCase& c : kFixedCases) pelorix::AppendFixed(line, c.x, c.w, c.d);
    benchmark::DoNotOptimize(line.data());
  }
  bs.SetItemsProcessed(bs.iterations() * kFixedCaseCount);
}
BENCHMARK(BM_AppendFixed);

// The Monte Carlo of one analysis: 10,000 samples drawn and evaluated (the
// equilibria on their grids, the average pressure, the intersection) and
// their statistics, on the number of threads given. items = sample
// evaluations, so items_per_second with 1 thread is the rate per core.
void BM_MonteCarlo(benchmark::State& bs) {
  const std::vector<AnalysisResult>& results = Results();
  pelorix::MonteCarloOptions options;
  options.samples = 10000;
  options.threads = static_cast<int>(bs.range(0));
  std::size_t k = 0;
  for (auto _ : bs) {
    const pelorix::MonteCarloResult mc = pelorix::RunMonteCarlo(results[k], options, k);
    k = (k + 1) % results.size();
    benchmark::DoNotOptimize(mc.crossT.sd);
  }
  bs.SetItemsProcessed(bs.iterations() * options.samples);
  bs.SetLabel("items = sample evaluations");
}
// One thread: the rate per core from CPU time. Two threads: the rate of the
// whole machine from wall time.
BENCHMARK(BM_MonteCarlo)->ArgName("threads")->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonteCarlo)->ArgName("threads")->Arg(2)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
