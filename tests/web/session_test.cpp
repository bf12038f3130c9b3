// The page's session (web/session.h), built natively: the P–T diagram
// evaluates an analysis again from what the run kept of it, and must find the
// run's own numbers.
#include "web/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/batch_options.h"
#include "run/crosscheck_of.h"
#include "run/run.h"
#include "run/run_job.h"
#include "test_support.h"
#include "web/summary_fields.h"

namespace pelorix::web {
namespace {

using test::SameSummary;
using test::TempDir;

// Two samples of a table with sd columns for some oxides (an empty cell keeps
// the error model's sd).
const char* const kSdTable =
    "Sample,Phase,SiO2,SiO2_sd,TiO2,TiO2 1s,Al2O3,Al2O3 sd,FeO,FeO sd,MnO,MgO,CaO,Na2O,K2O\n"
    "A,Amp,43.5,0.3,1.2,,12.5,0.11,15.5,0.2,0.25,10.5,11.2,1.6,0.5\n"
    "A,Gt,37.5,0.5,0.05,,21,0.5,31,0.5,1.5,3.5,6,0,0\n"
    "A,Pl,60.5,0.5,0,,24.8,0.5,0.1,0.5,0,0,6.2,7.9,0.1\n"
    "B,Amp,42.1,0.4,1.3,0.05,13.2,,16.4,0.6,0.3,9.8,11.5,1.7,0.8\n"
    "B,Gt,37.9,0.5,0.05,,21.2,0.5,30.1,0.5,1.2,3.9,6.4,0,0\n"
    "B,Pl,59.8,0.5,0,,25.3,0.5,0.1,0.5,0,0,6.9,7.5,0.1\n";

// A calibration that is not the program's: the most ferric iron, and the
// iron's split with an sd of its own; the page asks for it with the batch
// command's options.
const std::vector<std::string> kOtherCalibrationArgs = {"--amphibole-ferric", "max",
                                                        "--ferric-sd", "rel:0.25"};
Calibration OtherCalibration() {
  Calibration c = DefaultCalibration();
  c.Ferric = AmphiboleFerric::kMax;
  c.FerricShare = true;
  c.FerricShareSd = 0.25;
  return c;
}

TEST(WebSession, DiagramEvaluatesTheRunsWholeInputAgain) {
  TempDir dir;
  const std::string input = dir.Write("sd.csv", kSdTable);
  const Calibration calibration = OtherCalibration();

  // The run's own summaries, as the report and the table have them.
  std::vector<AnalysisSummary> run;
  std::vector<AnalysisInput> inputs;
  RunOptions options;
  options.calibration = &calibration;
  RunInput(input, dir.File("reference_o.txt"), InputOptions{}, options,
           [&](const AnalysisRecord& r) {
             run.push_back(Summarize(r.result));
             inputs.push_back(r.Input());
           });
  ASSERT_EQ(run.size(), 2u);

  Session session;
  RunRequest request;
  request.input = input;
  request.report = dir.File("sd_o.txt");
  request.args = kOtherCalibrationArgs;
  const RunOutcome outcome = session.Run(request, {});
  ASSERT_TRUE(outcome.ok);
  ASSERT_EQ(session.Analyses(), 2);
  for (long i = 0; i < session.Analyses(); ++i) {
    EXPECT_TRUE(SameSummary(session.Summary(i), run[i]));
    EXPECT_EQ(session.Intersections()[i].x, run[i].crossT);
    EXPECT_EQ(session.Intersections()[i].y, run[i].crossP);
    // Without the sd columns, or with the program's calibration, the numbers
    // are not the run's: the fixture tells the difference.
    AnalysisInput withoutSds = inputs[i];
    withoutSds.measuredSd = OxideSds{};
    EXPECT_NE(Summarize(EvaluateAnalysis(withoutSds, calibration)).cross.crossSdT,
              run[i].cross.crossSdT);
    EXPECT_NE(Summarize(EvaluateAnalysis(inputs[i])).crossT, run[i].crossT);
  }

  // A text input keeps no sds; its analyses come back the same as well.
  const std::string text = dir.Write(
      "rock.txt", test::kHeader + "hbl 1\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n"
                  "0.14 0.24 0.60 0.74\n*end of data\n");
  std::vector<AnalysisSummary> textRun;
  RunInput(text, dir.File("reference_o.txt"), InputOptions{}, options,
           [&](const AnalysisRecord& r) { textRun.push_back(Summarize(r.result)); });
  request.input = text;
  request.report = dir.File("rock_o.txt");
  ASSERT_TRUE(session.Run(request, {}).ok);
  ASSERT_EQ(session.Analyses(), 1);
  EXPECT_TRUE(SameSummary(session.Summary(0), textRun[0]));
}

// The cross-checks the diagram draws are the run's own: those of the results
// table's --cross-check columns (CrossCheckOf with the analysis' origin),
// from the few fields of its paired garnet and plagioclase the session keeps.
TEST(WebSession, CrossChecksAreTheRunsOwn) {
  TempDir dir;
  const std::string table = dir.Write("sd.csv", kSdTable);
  const std::string text = dir.Write(
      "rock.txt", test::kHeader + "hbl 1\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n"
                  "0.14 0.24 0.60 0.74\n*end of data\n");
  // The garnet's iron by the charge balance: its total Fe over Fe2+ is
  // kept too.
  const std::vector<std::string> args = {"--garnet-ferric", "charge-balance"};
  std::vector<std::string> parse = args;
  parse.insert(parse.end(), {"-o", dir.File("x_o.txt"), "--", table});
  const RunPlan plan = ParseBatchOptions(parse).options;
  InputOptions reading;
  reading.table = plan.table;
  for (const std::string& input : {table, text}) {
    SCOPED_TRACE(input);
    std::vector<CrossCheckResult> run, withoutOrigin;
    RunOptions options;
    options.calibration = &plan.calibration;
    RunInput(input, dir.File("reference_o.txt"), reading, options,
             [&](const AnalysisRecord& r) {
               run.push_back(CrossCheckOf(r.Input(), r.result, r.Origin()));
               withoutOrigin.push_back(CrossCheckOf(r.Input(), r.result, nullptr));
             });
    Session session;
    RunRequest request;
    request.input = input;
    request.report = dir.File("page_o.txt");
    request.args = args;
    ASSERT_TRUE(session.Run(request, {}).ok);
    ASSERT_EQ(static_cast<std::size_t>(session.Analyses()), run.size());
    for (long i = 0; i < session.Analyses(); ++i) {
      const CrossCheckResult x = session.CrossChecks(i);
      for (int k = 0; k < kCrossCheckCount; ++k) {
        SCOPED_TRACE(CrossCheckCalibrations()[k].name);
        const CrossCheckValue& a = x.values[k];
        const CrossCheckValue& b = run[i].values[k];
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.sd, b.sd);
        EXPECT_EQ(a.temperatureC, b.temperatureC);
        EXPECT_EQ(a.pressureKbar, b.pressureKbar);
        EXPECT_EQ(a.inRange, b.inRange);
        EXPECT_EQ(a.rangeNote, b.rangeNote);
      }
      EXPECT_EQ(x.garnetFree.temperatureC, run[i].garnetFree.temperatureC);
      EXPECT_EQ(x.garnetFree.pressureKbar, run[i].garnetFree.pressureKbar);
      EXPECT_EQ(x.terms.garnetXMn, run[i].terms.garnetXMn);
      // A table's garnet and plagioclase make a difference the fixture
      // shows: without them the barometer (the plagioclase's Al/Si) and the
      // garnet's X_Mn are not the run's.
      if (input == table) {
        EXPECT_NE(withoutOrigin[i][CrossCheckKey::kHblPl15].value,
                  run[i][CrossCheckKey::kHblPl15].value);
        EXPECT_NE(withoutOrigin[i].terms.garnetXMn, run[i].terms.garnetXMn);
      }
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page's runs say what the batch command says, and as the window words
// it: a notice, an option argument the batch command refuses, a report given
// as the input, and an input that stops, whose table is not written.
TEST(WebSession, MessagesInTheBatchWordsAndTheWindows) {
  TempDir dir;
  const std::string analysis = "42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n";
  const std::string input = dir.Write(
      "rock.txt", test::kHeader + "hbl 1\n" + analysis + "0.34 0.24 0.60 0.74\n*end of data\n");
  Session session;
  RunRequest request;
  request.input = input;
  request.report = dir.File("rock_o.txt");
  request.table = dir.File("rock.csv");
  RunOutcome outcome = session.Run(request, {});
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.reportWritten);
  EXPECT_TRUE(outcome.tableWritten);
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0].kind, RunMessage::Kind::kWarning);
  EXPECT_EQ(outcome.messages[0].line, 2);
  EXPECT_EQ(outcome.messages[0].batch.rfind(input + ":2: warning: ", 0), 0u);
  EXPECT_EQ(outcome.messages[0].window.rfind("Line 2: ", 0), 0u);

  request.args = {"--garnet-mn", "diluted"};
  outcome = session.Run(request, {});
  EXPECT_FALSE(outcome.ok);
  ASSERT_EQ(outcome.messages.size(), 1u);
  EXPECT_EQ(outcome.messages[0].kind, RunMessage::Kind::kError);
  EXPECT_EQ(outcome.messages[0].window, ParseBatchOptions({"--garnet-mn", "diluted"}).error);

  request.args = {};
  request.input = dir.File("rock_o.txt");
  request.report = dir.File("again_o.txt");
  outcome = session.Run(request, {});
  EXPECT_TRUE(outcome.skipped);
  ASSERT_FALSE(outcome.messages.empty());
  EXPECT_EQ(outcome.messages[0].window, "rock_o.txt is a Pelorix report, not a file of analyses.");

  const std::string tableBefore = ReadFile(dir.File("rock.csv"));
  request.input = dir.Write("bad.txt", test::kHeader + "hbl 1\n" + analysis +
                                           "0.14 0.24 0.60 0.74\nhbl 2\n42.1 abc\n");
  request.report = dir.File("bad_o.txt");
  outcome = session.Run(request, {});
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(outcome.analyses, 1);
  EXPECT_TRUE(outcome.reportWritten);
  EXPECT_FALSE(outcome.tableWritten);
  EXPECT_EQ(ReadFile(dir.File("rock.csv")), tableBefore);
  ASSERT_EQ(outcome.messages.size(), 1u);  // what became of the table is not an error
  EXPECT_EQ(outcome.messages[0].window.rfind("bad.txt: Invalid input (code 106) at line 6", 0),
            0u);
  EXPECT_EQ(outcome.messages[0].batch.rfind(request.input + ":6:", 0), 0u);
}

// The page's extra outputs are the batch command's files: the sample table,
// the formulas table and a table's converted analyses; a text input has no
// converted analyses, and asking for them does not refuse its run.
TEST(WebSession, SampleFormulasAndConvertedAnalyses) {
  TempDir dir;
  const std::string input = dir.Write("sd.csv", kSdTable);
  // --ferric-bracket needs the results table: the page's check of the input
  // reads the options with every output (it once read them without).
  const std::vector<std::string> args = {"--garnet-mn", "dilute", "--ferric-bracket"};
  std::vector<std::string> batch = args;
  batch.insert(batch.end(), {"-o", dir.File("ref_o.txt"), "--csv", dir.File("ref.csv"),
                             "--samples", dir.File("ref_s.csv"),
                             "--formulas", dir.File("ref_f.csv"), "--save-input",
                             dir.File("ref_in.txt"), "--", input});
  // The batch command's run: its parse of the arguments, then the job.
  const BatchCommand command = ParseBatchOptions(batch);
  ASSERT_EQ(command.action, BatchCommand::Action::kRun) << command.error;
  ASSERT_EQ(RunJob(command.options, [](const JobMessage&) {}).status, kJobOk);

  Session session;
  RunRequest request;
  request.input = input;
  request.report = dir.File("sd_o.txt");
  request.table = dir.File("sd.csv.out");
  request.samples = dir.File("sd_samples.csv");
  request.formulas = dir.File("sd_formulas.csv");
  request.saveInput = dir.File("sd_converted.txt");
  request.args = args;
  RunOutcome outcome = session.Run(request, {});
  ASSERT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.samplesWritten && outcome.formulasWritten && outcome.saveInputWritten);
  EXPECT_EQ(ReadFile(request.samples), ReadFile(dir.File("ref_s.csv")));
  EXPECT_EQ(ReadFile(request.formulas), ReadFile(dir.File("ref_f.csv")));
  EXPECT_EQ(ReadFile(request.saveInput), ReadFile(dir.File("ref_in.txt")));
  // The Samples view's samples are the sample table's rows, each analysis in
  // its own.
  const auto table = test::ParseCsv(ReadFile(dir.File("ref_s.csv")));
  EXPECT_EQ(session.SampleCount() + 1, table.size());
  ASSERT_EQ(session.SampleRows().size() + 1, table.size());
  for (std::size_t k = 0; k < session.SampleRows().size(); ++k) {
    EXPECT_EQ(session.SampleRows()[k].sample, table[k + 1][0]);
  }
  EXPECT_EQ(session.SampleOf(), (std::vector<std::int32_t>{0, 1}));

  request.input = dir.Write(
      "rock.txt", test::kHeader + "hbl 1\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n"
                  "0.14 0.24 0.60 0.74\n*end of data\n");
  request.report = dir.File("rock_o.txt");
  request.saveInput = dir.File("rock_converted.txt");
  request.args = {};
  outcome = session.Run(request, {});
  EXPECT_TRUE(outcome.ok);
  EXPECT_TRUE(outcome.reportWritten && outcome.samplesWritten);
  EXPECT_FALSE(outcome.saveInputWritten);
}

// The Monte Carlo check of a chosen analysis is its row of the batch
// command's table with --monte-carlo at the same seed: each column found by
// its header.
TEST(WebSession, MonteCarloCheckIsTheBatchCommandsRow) {
  TempDir dir;
  const std::string input = dir.Write("sd.csv", kSdTable);
  const BatchCommand command =
      ParseBatchOptions({"--monte-carlo", "300", "--seed", "7", "-o", dir.File("ref_o.txt"),
                         "--csv", dir.File("ref.csv"), "--", input});
  ASSERT_EQ(command.action, BatchCommand::Action::kRun) << command.error;
  ASSERT_EQ(RunJob(command.options, [](const JobMessage&) {}).status, kJobOk);
  const auto batch = test::ParseCsv(ReadFile(dir.File("ref.csv")));
  ASSERT_EQ(batch.size(), 3u);

  Session session;
  RunRequest request;
  request.input = input;
  request.report = dir.File("sd_o.txt");
  ASSERT_TRUE(session.Run(request, {}).ok);
  for (long i = 0; i < session.Analyses(); ++i) {
    const auto check =
        test::ParseCsv(Session::MonteCarloTable(i, session.MonteCarlo(i, 300, 7)));
    ASSERT_EQ(check.size(), 2u);
    EXPECT_EQ(check[1][0], std::to_string(i + 1));
    for (std::size_t c = 1; c < check[0].size(); ++c) {
      const auto at = std::find(batch[0].begin(), batch[0].end(), check[0][c]);
      ASSERT_NE(at, batch[0].end()) << check[0][c];
      EXPECT_EQ(check[1][c], batch[i + 1][at - batch[0].begin()])
          << "analysis " << i + 1 << " " << check[0][c];
    }
    // Another seed gives other numbers: the test tells them apart.
    EXPECT_NE(Session::MonteCarloTable(i, session.MonteCarlo(i, 300, 8)),
              Session::MonteCarloTable(i, session.MonteCarlo(i, 300, 7)));
  }
}

// The page's count of draws: the checks tell their progress up to all the
// draws, and their numbers are those without it.
TEST(WebSession, MonteCarloChecksTellTheirDraws) {
  TempDir dir;
  Session session;
  RunRequest request;
  request.input = dir.Write("sd.csv", kSdTable);
  request.report = dir.File("sd_o.txt");
  ASSERT_TRUE(session.Run(request, {}).ok);
  ASSERT_EQ(session.SampleCount(), 2u);
  const long draws = 2500;  // three blocks, the last one short
  std::vector<std::pair<long, long>> told;
  const MonteCarloProgress hook = [&told](long done, long total) {
    told.emplace_back(done, total);
    return true;
  };
  const std::vector<std::pair<long, long>> counted = {{1024, draws}, {2048, draws}, {draws, draws}};
  EXPECT_EQ(Session::MonteCarloTable(1, session.MonteCarlo(1, draws, 7, hook)),
            Session::MonteCarloTable(1, session.MonteCarlo(1, draws, 7)));
  EXPECT_EQ(told, counted);
  told.clear();
  EXPECT_EQ(Session::SampleTable(session.SampleMonteCarlo(1, draws, 5, hook)),
            Session::SampleTable(session.SampleMonteCarlo(1, draws, 5)));
  EXPECT_EQ(told, counted);
}

// The Monte Carlo check of a sample is its row of the batch command's sample
// table with --monte-carlo at the same seed, byte for byte.
TEST(WebSession, SampleMonteCarloCheckIsTheSampleTablesRow) {
  TempDir dir;
  const std::string input = dir.Write("sd.csv", kSdTable);
  const BatchCommand command =
      ParseBatchOptions({"--monte-carlo", "200", "--seed", "5", "-o", dir.File("ref_o.txt"),
                         "--samples", dir.File("ref_s.csv"), "--", input});
  ASSERT_EQ(command.action, BatchCommand::Action::kRun) << command.error;
  ASSERT_EQ(RunJob(command.options, [](const JobMessage&) {}).status, kJobOk);
  const std::string batch = ReadFile(dir.File("ref_s.csv"));

  Session session;
  RunRequest request;
  request.input = input;
  request.report = dir.File("sd_o.txt");
  ASSERT_TRUE(session.Run(request, {}).ok);
  ASSERT_EQ(session.SampleCount(), 2u);
  const std::string header = batch.substr(0, batch.find('\n') + 1);
  std::string rows;
  for (std::size_t k = 0; k < session.SampleCount(); ++k) {
    const std::string one = Session::SampleTable(session.SampleMonteCarlo(k, 200, 5));
    ASSERT_EQ(one.substr(0, header.size()), header);
    rows += one.substr(header.size());
  }
  EXPECT_EQ(header + rows, batch);
}

}  // namespace
}  // namespace pelorix::web
