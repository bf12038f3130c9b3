// The run job's outcome per input and per output, its hook that settles a
// cancel before anything is replaced, and the two wordings of what it says.
#include "run/run_job.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "run/wording.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::TempDir;

std::string Input(const std::vector<std::string>& labels) {
  std::string text = test::kHeader;
  for (const std::string& label : labels) {
    text += label + "\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n0.14 0.24 0.60 0.74\n";
  }
  return text + "*end of data\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A good input, a report given as an input and an input that stops at its
// second analysis: each told apart in the outcome, and the table, which spans
// them, kept.
TEST(RunJobOutcome, TellsEachInputAndEveryOutput) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", Input({"hbl 1", "hbl 2"}));
  std::string text = Input({"hbl 1", "hbl 2"});
  text.replace(text.rfind("16.4"), 4, "abc");
  const std::string bad = dir.Write("bad.txt", text);
  RunPlan first;
  first.inputs = {good};
  // This run leaves good_o.txt, the real report that the next plan lists among its inputs.
  ASSERT_EQ(RunJob(first, {}).status, kJobOk);
  const std::string report = dir.File("good_o.txt");

  RunPlan plan;
  plan.inputs = {good, report, bad};
  plan.csvPath = dir.File("t.csv");
  JobHooks hooks;
  hooks.noticesKept = 10;
  std::vector<JobMessage> said;
  const JobOutcome outcome =
      RunJob(plan, [&](const JobMessage& m) { said.push_back(m); }, hooks);
  EXPECT_EQ(outcome.status, kJobFailed);
  ASSERT_EQ(outcome.inputs.size(), 3u);
  const InputOutcome& g = outcome.inputs[0];
  EXPECT_EQ(g.analyses, 2);
  EXPECT_FALSE(g.skipped);
  EXPECT_FALSE(g.error.has_value());
  EXPECT_TRUE(g.reportWritten);
  EXPECT_TRUE(outcome.inputs[1].skipped);
  EXPECT_TRUE(outcome.inputs[1].report.empty());
  const InputOutcome& b = outcome.inputs[2];
  EXPECT_EQ(b.analyses, 1);
  ASSERT_TRUE(b.error.has_value());
  EXPECT_EQ(b.error->line(), 6);
  // A stopped report is kept: it says where it stopped.
  EXPECT_TRUE(b.reportWritten);
  EXPECT_NE(ReadFile(dir.File("bad_o.txt")).find("Run stopped: "), std::string::npos);
  // good_o.txt is passed over as an input and still replaced as the output of the first input.
  // t.csv did not exist before, so "kept" means only that the run did not write it.
  EXPECT_EQ(outcome.written, (std::vector<std::string>{report, dir.File("bad_o.txt")}));
  EXPECT_EQ(outcome.kept, std::vector<std::string>{dir.File("t.csv")});
  // What became of the table is said once, marked as such.
  int aboutOutputs = 0;
  for (const JobMessage& m : said) aboutOutputs += m.aboutOutputs;
  EXPECT_EQ(aboutOutputs, 1);
}

// The table's path already holds other text, and the job refuses the plan with no analysis
// counted. The outcome still has an entry for the input, and it lists as kept even the report,
// which did not exist.
TEST(RunJobOutcome, RefusedPlanKeepsEveryOutput) {
  TempDir dir;
  const std::string input = dir.Write("rock.txt", Input({"hbl 1"}));
  const std::string notes = dir.Write("notes.csv", "my own notes\n");
  RunPlan plan;
  plan.inputs = {input};
  plan.csvPath = notes;
  const JobOutcome outcome = RunJob(plan, {});
  EXPECT_EQ(outcome.status, kJobRefused);
  EXPECT_TRUE(outcome.written.empty());
  EXPECT_EQ(outcome.kept, (std::vector<std::string>{dir.File("rock_o.txt"), notes}));
  EXPECT_EQ(outcome.inputs[0].analyses, 0);
  EXPECT_FALSE(outcome.inputs[0].reportWritten);
}

// The window gives a run up through `keep` after the input was read whole:
// nothing is replaced.
TEST(RunJobOutcome, KeepRefusedReplacesNothing) {
  TempDir dir;
  const std::string input = dir.Write("rock.txt", Input({"hbl 1"}));
  // The earlier report is empty, so any text written over it would show.
  const std::string report = dir.Write("rock_o.txt", "");
  RunPlan plan;
  plan.inputs = {input};
  JobHooks hooks;
  long seen = 0;
  hooks.records = [&](const AnalysisRecord&) { ++seen; };
  hooks.keep = [] { return false; };
  // A refusal by keep leaves RunJob as an exception, so there is no outcome to check. The count of
  // records then proves that the analysis had been handed over by that time.
  EXPECT_THROW(RunJob(plan, {}, hooks), RunCancelled);
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(ReadFile(report), "");
}

TEST(RunJobOutcome, KeepsTheFirstNoticesAndCountsTheRest) {
  TempDir dir;
  // Garnet fractions summing to more than 1.02: one notice per analysis.
  std::string text = Input({"a", "b", "c"});
  // The three numbers sum to 0.98 before the change and to 1.18 after it. The search may go on
  // from the same place because the new text no longer matches, and equal lengths of 14 characters
  // keep the rest in position.
  for (std::size_t at = text.find("0.14 0.24 0.60"); at != std::string::npos;
       at = text.find("0.14 0.24 0.60", at)) {
    text.replace(at, 14, "0.34 0.24 0.60");
  }
  const std::string input = dir.Write("rock.txt", text);
  RunPlan plan;
  plan.inputs = {input};
  JobHooks hooks;
  hooks.noticesKept = 2;
  const JobOutcome outcome = RunJob(plan, {}, hooks);
  const InputOutcome& o = outcome.inputs[0];
  ASSERT_EQ(o.notices.size(), 2u);
  EXPECT_EQ(o.noticesLeftOut, 1);
  EXPECT_EQ(o.notices[0].line, 2);
}

// The name ends up in the gtest name of the case, so it must be unique and free of blanks and
// punctuation.
struct NoticeWording {
  const char* name;
  Notice notice;
  const char* batch;
  const char* window;
};

class WordingTest : public ::testing::TestWithParam<NoticeWording> {};

TEST_P(WordingTest, NoticeInBothForms) {
  const NoticeWording& w = GetParam();
  EXPECT_EQ(BatchNoticeText("dir/rock.txt", w.notice), w.batch);
  EXPECT_EQ(WindowNoticeText(w.notice), w.window);
}

INSTANTIATE_TEST_SUITE_P(
    Notices, WordingTest,
    ::testing::Values(
        NoticeWording{"WarningOfALine", {12, "analysis \"a\": xAb 1.2", NoticeKind::kWarning},
                      "dir/rock.txt:12: warning: analysis \"a\": xAb 1.2",
                      "Line 12: analysis \"a\": xAb 1.2"},
        NoticeWording{"SiteWarning", {3, "site", NoticeKind::kSiteWarning},
                      "dir/rock.txt:3: warning: site", "Line 3: site"},
        NoticeWording{"InformationOfTheWholeInput", {0, "columns used", NoticeKind::kInfo},
                      "dir/rock.txt: columns used", "columns used"},
        NoticeWording{"ControlCharacterShownInTheWindow", {4, "a\x01z", NoticeKind::kWarning},
                      "dir/rock.txt:4: warning: a\x01z", "Line 4: a\\x01z"}),
    [](const ::testing::TestParamInfo<NoticeWording>& info) { return info.param.name; });

TEST(Wording, ReportSkippedInBothForms) {
  EXPECT_EQ(BatchSkippedText("dir/rock_o.txt"),
            "dir/rock_o.txt: warning: skipped: it is a Pelorix report, not a file of analyses");
  EXPECT_EQ(WindowSkippedText("dir/rock_o.txt"),
            "rock_o.txt is a Pelorix report, not a file of analyses.");
}

// The file set in the error wins over the name passed along, which only fills in when the error
// has none. The window form cuts either one to its last part, and with neither it gives the
// description alone.
TEST(Wording, ErrorInBothForms) {
  IoError e = MakeIoError(kInvalidInput);
  e.SetFile("dir/bad.txt");
  e.SetPlace(6, 19);
  EXPECT_EQ(BatchErrorText(e, "other.txt"), LocatedMessage(e, "other.txt"));
  EXPECT_EQ(WindowErrorText(e), "bad.txt: " + e.Describe());
  IoError unnamed = MakeIoError(kInvalidInput);
  EXPECT_EQ(WindowErrorText(unnamed, "dir/x.txt"), "x.txt: " + unnamed.Describe());
  EXPECT_EQ(WindowErrorText(unnamed), unnamed.Describe());
}

}  // namespace
}  // namespace pelorix
