// The methods text (--methods): its words for a fixed plan against the
// expected files in tests/data, the SHA-256 of the inputs, and the file as
// one output of a run, checked and committed with the others.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "batch_process.h"
#include "run/methods.h"
#include "run/option_setting.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Contains;
using test::ReadFile;
using test::TempDir;

const std::string kWorked = ReadFile(PELORIX_EXAMPLES "/worked.txt");

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

TEST(MethodsHash, KnownVectors) {
  // FIPS 180-2's one-block message and the empty message.
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(MethodsHash, FileReadInPieces) {
  TempDir dir;
  // Longer than one piece of the reader, so that pieces are joined.
  const std::string bytes(200000, 'a');
  const InputFacts facts = ReadInputFacts(dir.Write("a.txt", bytes));
  ASSERT_TRUE(facts.bytes.has_value());
  EXPECT_EQ(*facts.bytes, bytes.size());
  EXPECT_EQ(facts.sha256, Sha256Hex(bytes));
  // A device is not read: what it gave the run cannot be read again.
  const InputFacts device = ReadInputFacts("/dev/null");
  EXPECT_FALSE(device.bytes.has_value());
  EXPECT_TRUE(device.sha256.empty());
}

// The plan of a run with every option at its default, and the same with
// other conventions, another error model, a sample table and two inputs.
struct GoldenCase {
  const char* name;
  const char* expected;  // in tests/data
  RunPlan plan;
  std::string frontEnd;
  std::vector<InputFacts> inputs;
  // Named by the runner, not dumped as bytes.
  friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<GoldenCase> GoldenCases() {
  std::vector<GoldenCase> cases;
  GoldenCase defaults{"defaults", "methods_default.txt", {}, "pelorix-batch", {}};
  defaults.plan.inputs = {"rock.txt"};
  defaults.plan.methodsPath = "methods.txt";
  defaults.inputs = {{"rock.txt", 176, Sha256Hex(kWorked), false}};
  cases.push_back(defaults);

  GoldenCase options{"options", "methods_options.txt", {}, "pelorix (Python)", {}};
  RunPlan& p = options.plan;
  p.inputs = {"probe.csv", "/dev/stdin"};
  p.samplesPath = "samples.csv";
  p.sampleOptions.method = SampleMethod::kSpots;
  p.sampleOptions.systematicRel = 0;
  p.csvPath = "t.csv";
  p.monteCarlo.samples = 2000;
  p.monteCarlo.seed = 7;
  p.ferricBracket = true;
  p.table.garnetFerric = GarnetFerric::kChargeBalance;
  p.table.garnetMn = GarnetMn::kDilute;
  p.calibration.Ferric = AmphiboleFerric::kMax;
  p.calibration.OxideBasis = OxideSdBasis::kWtPercent;
  p.calibration.OxideRelSd = 0.02;
  p.calibration.OxideAbsSd = 0.01;
  p.calibration.OxideSdGiven.given[1] = true;
  p.calibration.OxideSdGiven.sd[1] = 0.3;
  p.calibration.OxideSdGiven.given[3] = true;
  p.calibration.OxideSdGiven.sd[3] = 0.15;
  p.calibration.FerricShare = true;
  p.calibration.FerricShareSd = 0.3;
  p.calibration.MineralRelSd = 0.05;
  p.calibration.MineralAbsSd = 0;
  p.sampleFromLabel = "^(?<sample>[^ ]+)";
  p.force = true;
  options.inputs = {{"probe.csv", 4096, Sha256Hex("abc"), true}, {"/dev/stdin", {}, "", false}};
  cases.push_back(options);
  return cases;
}

class MethodsGolden : public testing::TestWithParam<GoldenCase> {};

TEST_P(MethodsGolden, TextAsExpected) {
  const GoldenCase& c = GetParam();
  const std::string text = MethodsText(c.plan, c.frontEnd, PlanSettings(c.plan), c.inputs);
  EXPECT_EQ(text, ReadFile(std::string(PELORIX_TEST_DATA "/") + c.expected))
      << "the text is:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Plans, MethodsGolden, testing::ValuesIn(GoldenCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MethodsText, OnlyTheFrontEndDiffers) {
  GoldenCase c = GoldenCases()[0];
  std::string batch = MethodsText(c.plan, "pelorix-batch", PlanSettings(c.plan), c.inputs);
  const std::string node = MethodsText(c.plan, "pelorix-node", PlanSettings(c.plan), c.inputs);
  batch.replace(batch.find("pelorix-batch"), 13, "pelorix-node");
  EXPECT_EQ(batch, node);
}

// The methods text through the batch command: written with the run's other
// outputs, listing its inputs.
TEST(MethodsOutput, CommittedWithTheOthers) {
  TempDir dir;
  dir.Write("a.txt", kWorked);
  dir.Write("b.txt", kWorked + "\n");
  const test::BatchRun run =
      test::RunBatch(dir, {"--csv", "t.csv", "--methods", "m.txt", "a.txt", "b.txt"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string text = ReadFile(dir.File("m.txt"));
  EXPECT_EQ(text.substr(0, text.find('\n')), kMethodsFirstLine);
  EXPECT_TRUE(Contains(text, "run with pelorix-batch."));
  EXPECT_TRUE(Contains(text, "  - a.txt: " + std::to_string(kWorked.size()) + " bytes, SHA-256 " +
                                 Sha256Hex(kWorked) + "\n  - b.txt: "));
  EXPECT_TRUE(Exists(dir.File("a_o.txt")));
  EXPECT_TRUE(Exists(dir.File("t.csv")));
  // A rerun replaces its own methods text.
  EXPECT_EQ(test::RunBatch(dir, {"--methods", "m.txt", "a.txt", "b.txt"}).status, 0);
}

// What the check of outputs refuses for the methods text; nothing is written.
struct RefusalCase {
  const char* name;
  std::vector<std::string> args;
  const char* message;
};

class MethodsRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(MethodsRefused, NothingWritten) {
  const RefusalCase& c = GetParam();
  TempDir dir;
  dir.Write("a.txt", kWorked);
  dir.Write("notes.txt", "my notes\n");
  const test::BatchRun run = test::RunBatch(dir, c.args);
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
  EXPECT_FALSE(Exists(dir.File("a_o.txt")));
  EXPECT_EQ(ReadFile(dir.File("notes.txt")), "my notes\n");
  EXPECT_EQ(ReadFile(dir.File("a.txt")), kWorked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MethodsRefused,
    testing::Values(
        RefusalCase{"OverTheInput", {"--methods", "a.txt", "a.txt"},
                    "a.txt would be both the input a.txt and the methods text"},
        RefusalCase{"OverATable", {"--methods", "t.csv", "--csv", "t.csv", "a.txt"},
                    "t.csv would hold both the table and the methods text"},
        RefusalCase{"OverAFileNotPelorixs", {"--methods", "notes.txt", "a.txt"},
                    "notes.txt (the methods text) exists and is not a Pelorix report"}),
    [](const auto& info) { return std::string(info.param.name); });

// An input that stops with an error: its report says so, and the methods
// text, like the tables, keeps its previous contents.
TEST(MethodsOutput, KeptWhenAnInputStops) {
  TempDir dir;
  dir.Write("a.txt", kWorked);
  dir.Write("bad.txt", test::kHeader + "x\n1 2\n");
  ASSERT_EQ(test::RunBatch(dir, {"--methods", "m.txt", "a.txt"}).status, 0);
  const std::string before = ReadFile(dir.File("m.txt"));
  const test::BatchRun run = test::RunBatch(dir, {"--methods", "m.txt", "a.txt", "bad.txt"});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "the methods text was not written, as bad.txt stopped with an "
                                "error: m.txt keeps its previous contents"))
      << run.err;
  EXPECT_EQ(ReadFile(dir.File("m.txt")), before);
}

}  // namespace
}  // namespace pelorix
