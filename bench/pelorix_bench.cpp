// Benchmarks of the calculation: a whole run end to end, its stages one by
// one, and the number formatting of the report. They only measure; nothing
// here judges the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "analysis_input.h"
#include "calc/average_pressure.h"
#include "calc/equilibria.h"
#include "calc/oxides.h"
#include "calc/reader.h"
#include "calc/run.h"
#include "calc/state.h"
#include "calc/uncertainty.h"
#include "report/format.h"
#include "report/report.h"

namespace {

using pelorix::CalcState;
using pelorix::Vector20;

constexpr int kRunAnalyses = 1000;  // analyses per end-to-end run
constexpr int kCycle = 256;         // distinct analyses the stage benchmarks cycle through
constexpr double kReactionConstants[4] = {-12.25, -6.41, 26.17, 117.78};  // kJ

const std::vector<pelorix::bench::Analysis>& Analyses() {
  static const auto analyses = pelorix::bench::GenerateAnalyses(kRunAnalyses);
  return analyses;
}

const std::string& RunInput() {
  static const std::string input = pelorix::bench::RenderInput(Analyses());
  return input;
}

// A stream that swallows the amphibole warnings, as a batch run with its
// standard output sent to /dev/null does.
std::FILE* NullStream() {
  static std::FILE* f = std::fopen("/dev/null", "w");
  return f;
}

// The VarVector of an analysis as the run driver hands it to the evaluation:
// oxides 1..11, garnet and plagioclase 12..15, reaction constants 16..19.
Vector20 VarVectorOf(const pelorix::bench::Analysis& a) {
  Vector20 x;
  for (int i = 1; i <= 11; ++i) x[i] = a.oxides[i - 1];
  for (int i = 12; i <= 15; ++i) x[i] = a.minerals[i - 12];
  for (int i = 16; i <= 19; ++i) x[i] = kReactionConstants[i - 16];
  return x;
}

// (a) A whole run: the input parsed from memory, every analysis evaluated with
// its uncertainties and average pressures, the report written to /dev/null.
// Arg 1 sends the amphibole warnings to a /dev/null stream, arg 0 drops them.
void BM_RunCalculation(benchmark::State& bs) {
  const std::string& input = RunInput();
  auto state = std::make_unique<CalcState>();
  std::FILE* warnings = bs.range(0) != 0 ? NullStream() : nullptr;
  for (auto _ : bs) {
    state->InputFile.OpenMemory(input);
    state->ReportFile.Create("/dev/null");
    state->WarningOutput = warnings;
    try {
      pelorix::RunCalculation(*state);
    } catch (const std::exception& e) {
      bs.SkipWithError(e.what());
      break;
    }
    benchmark::DoNotOptimize(state->CrossP);
  }
  bs.SetItemsProcessed(bs.iterations() * kRunAnalyses);
  bs.SetBytesProcessed(bs.iterations() * static_cast<std::int64_t>(input.size()));
  bs.SetLabel("items = analyses");
}
BENCHMARK(BM_RunCalculation)->ArgName("warnings")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// (b) One evaluation: amphibole formula, the four equilibria on their grids.
// Each call works on a fresh copy of x since the ferric-iron estimate
// rewrites Fe2O3 and FeO.
void BM_EvaluateEquilibria(benchmark::State& bs) {
  pelorix::OxideTableType table;
  pelorix::InitOxideTable(table);
  std::vector<Vector20> inputs;
  for (int i = 0; i < kCycle; ++i) inputs.push_back(VarVectorOf(Analyses()[i]));
  auto results = std::make_unique<pelorix::EvaluationResults>();
  Vector20 out;
  std::size_t k = 0;
  for (auto _ : bs) {
    Vector20 x = inputs[k];
    k = (k + 1) % inputs.size();
    pelorix::EvaluateEquilibria(table, x, out, *results, nullptr);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(results->TgthbGrid);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_EvaluateEquilibria);

// The worked example analysis alone, for a figure free of input variety.
void BM_EvaluateEquilibria_Example(benchmark::State& bs) {
  pelorix::OxideTableType table;
  pelorix::InitOxideTable(table);
  pelorix::bench::Analysis a;
  a.oxides = {43.5, 1.2, 12.5, 0, 0, 15.5, 0.25, 10.5, 11.2, 1.6, 0.5};
  a.minerals = {0.2, 0.2, 0.58, 0.7};
  const Vector20 input = VarVectorOf(a);
  auto results = std::make_unique<pelorix::EvaluationResults>();
  Vector20 out;
  for (auto _ : bs) {
    Vector20 x = input;
    pelorix::EvaluateEquilibria(table, x, out, *results, nullptr);
    benchmark::DoNotOptimize(out);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_EvaluateEquilibria_Example);

// States after a one-analysis run each, for the stage benchmarks: they hold
// what the stage reads (VarVector after the base evaluation, covariances,
// grids) exactly as the run driver leaves it.
struct Processed {
  std::unique_ptr<CalcState> state = std::make_unique<CalcState>();
  Vector20 baseOut;  // the base evaluation's four outputs
};

std::vector<Processed>& ProcessedStates() {
  static std::vector<Processed> states = [] {
    std::vector<Processed> v(kCycle);
    for (int i = 0; i < kCycle; ++i) {
      CalcState& s = *v[i].state;
      s.InputFile.OpenMemory(pelorix::bench::RenderInput({Analyses()[i]}));
      s.ReportFile.Create("/dev/null");
      s.WarningOutput = nullptr;
      pelorix::RunCalculation(s);
      // The average-pressure grid reuses OutVector; the base outputs are the
      // grids at 600 °C and the thermometer at 5 kbar.
      v[i].baseOut[1] = s.PtrtsGrid[5];
      v[i].baseOut[2] = s.PtrpaGrid[5];
      v[i].baseOut[3] = s.PtrglGrid[5];
      v[i].baseOut[4] = s.TgthbGrid[3] + 273;
    }
    return v;
  }();
  return states;
}

// Input parsing alone: header, then label and fifteen numbers per analysis.
void BM_Stage_ReadAnalyses(benchmark::State& bs) {
  const std::string& input = RunInput();
  auto state = std::make_unique<CalcState>();
  pelorix::InitOxideTable(state->OxideTable);
  for (auto _ : bs) {
    state->InputFile.OpenMemory(input);
    pelorix::ReadHeader(*state);
    int count = 0;
    for (;;) {
      pelorix::ReadAnalysis(*state);
      if (state->EndOfInput) break;
      ++count;
    }
    benchmark::DoNotOptimize(count);
    state->InputFile.Close();
  }
  bs.SetItemsProcessed(bs.iterations() * kRunAnalyses);
}
BENCHMARK(BM_Stage_ReadAnalyses)->Unit(benchmark::kMicrosecond);

// The forward-difference Jacobian: one perturbed evaluation per active input.
void BM_Stage_NumericJacobian(benchmark::State& bs) {
  std::vector<Processed>& states = ProcessedStates();
  std::size_t k = 0;
  for (auto _ : bs) {
    Processed& p = states[k];
    k = (k + 1) % states.size();
    CalcState& s = *p.state;
    pelorix::NumericJacobian(s, s.VarVector, p.baseOut, s.InputActive, s.OutputActive,
                             pelorix::kVariableCount, pelorix::kOutputCount, s.Jacobian);
    benchmark::DoNotOptimize(s.Jacobian);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_Stage_NumericJacobian);

// Input covariance and J V J^T with the output standard deviations.
void BM_Stage_Covariance(benchmark::State& bs) {
  std::vector<Processed>& states = ProcessedStates();
  std::size_t k = 0;
  for (auto _ : bs) {
    Processed& p = states[k];
    k = (k + 1) % states.size();
    CalcState& s = *p.state;
    // The output flags come from the base outputs, which the average-pressure
    // grid has overwritten in OutVector.
    for (int i = 1; i <= pelorix::kOutputCount; ++i) s.OutVector[i] = p.baseOut[i];
    pelorix::BuildInputCovariance(s);
    pelorix::PropagateCov(s.InputCov, s.Jacobian, s.OutputCov, pelorix::kVariableCount,
                          pelorix::kOutputCount);
    pelorix::ComputeOutputSd(s);
    benchmark::DoNotOptimize(s.OutputSd);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_Stage_Covariance);

// The average pressure at the nine temperatures.
void BM_Stage_AveragePressureGrid(benchmark::State& bs) {
  std::vector<Processed>& states = ProcessedStates();
  std::size_t k = 0;
  for (auto _ : bs) {
    CalcState& s = *states[k].state;
    k = (k + 1) % states.size();
    pelorix::AveragePressureGrid(s);
    benchmark::DoNotOptimize(s.AvP);
  }
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_Stage_AveragePressureGrid);

// One analysis' block of the report, written to /dev/null.
void BM_Stage_WriteReportBlock(benchmark::State& bs) {
  std::vector<Processed>& states = ProcessedStates();
  pelorix::TextOutput out;
  out.Create("/dev/null");
  std::size_t k = 0;
  for (auto _ : bs) {
    CalcState& s = *states[k].state;
    k = (k + 1) % states.size();
    pelorix::WriteReportBlock(s, s.VarVector, s.Cations, pelorix::kOxideCount, out);
  }
  out.Close();
  bs.SetItemsProcessed(bs.iterations());
}
BENCHMARK(BM_Stage_WriteReportBlock);

// (c) Number formatting on the values a report block holds: weight per cent,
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

}  // namespace

BENCHMARK_MAIN();
