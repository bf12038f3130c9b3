// The window's rules without its widgets (app/session.h): runs that end
// well, fail or are cancelled, the caption, the notices and what may be saved
// where.
#include "app/session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/report_file.h"
#include "run/io_error.h"
#include "run/table_input.h"
#include "test_support.h"
#include "web/summary_fields.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::TempDir;

const std::string kOxides = "42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n";
const std::string kMinerals = "0.14 0.24 0.60 0.74\n";

// A text input: the header, each label with the same analysis, the end line.
std::string Input(const std::vector<std::string>& labels, const std::string& minerals = kMinerals) {
  std::string text = test::kHeader;
  for (const std::string& label : labels) text += label + "\n" + kOxides + minerals;
  return text + "*end of data\n";
}

// Waits for a condition that another thread makes true; false after a minute.
template <typename Condition>
bool WaitUntil(Condition done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The run of path to its end.
RunEnd RunToEnd(Session& session, const std::string& path) {
  EXPECT_TRUE(session.StartRun(path));
  EXPECT_TRUE(session.WaitForEnd(std::chrono::minutes(1)));
  std::optional<RunEnd> end = session.Poll();
  EXPECT_TRUE(end.has_value());
  EXPECT_FALSE(session.Running());
  EXPECT_FALSE(session.Poll().has_value());  // told once
  return end.value_or(RunEnd{});
}

std::string ErrorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const IoError& e) {
    return FileNamePart(e.file()) + ": " + e.Describe();
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The files of a folder, hidden ones (a report's temporary) included.
std::vector<std::string> Files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class SessionTest : public ::testing::Test {
 protected:
  // A write to a pipe whose reader has gone fails with EPIPE instead.
  void SetUp() override { std::signal(SIGPIPE, SIG_IGN); }
  TempDir dir_;
};

// --- what may be saved where ------------------------------------------------

struct SaveCase {
  const char* what;
  SaveTarget target;
  const char* input;  // a name in the test's folder; empty: no Run yet
  const char* path;   // a name in the test's folder; empty: the proposed table name
  const char* refusal;  // after the path; empty: written
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.what; }

const char kRefusedAsLastRun[] = " is the input of the last Run. Choose another name.";
const char kRefusedAsRun[] = " is the input of the run. Choose another name.";

class SaveRefusalTest : public SessionTest, public testing::WithParamInterface<SaveCase> {};

TEST_P(SaveRefusalTest, RefusesOnlyTheInput) {
  const SaveCase& c = GetParam();
  const std::string rock = dir_.Write("rock.txt", Input({"hbl 1"}));
  dir_.Write("rock.csv", "Comment,Phase,SiO2\n");
  dir_.Write("rock.png", Input({"hbl 1"}));
  dir_.Write("notes.txt", "the user's notes\n");
  std::filesystem::create_symlink(rock, dir_.File("link.txt"));
  const std::string input = *c.input ? dir_.File(c.input) : "";
  const std::string path = *c.path ? dir_.File(c.path) : ProposedTableName(input);
  const std::string refusal = SaveRefusal(c.target, input, path);
  EXPECT_EQ(refusal, *c.refusal ? path + c.refusal : "") << "input " << input << ", path " << path;
}

INSTANTIATE_TEST_SUITE_P(
    Session, SaveRefusalTest,
    testing::Values(
        SaveCase{"report over its input", SaveTarget::kReport, "rock.txt", "rock.txt",
                 kRefusedAsLastRun},
        SaveCase{"report over a link to its input", SaveTarget::kReport, "rock.txt", "link.txt",
                 kRefusedAsLastRun},
        SaveCase{"report over its input by another path", SaveTarget::kReport, "rock.txt",
                 "./rock.txt", kRefusedAsLastRun},
        // The file dialog asked before replacing what is not Pelorix's.
        SaveCase{"report over another file", SaveTarget::kReport, "rock.txt", "notes.txt", ""},
        SaveCase{"report as a new file", SaveTarget::kReport, "rock.txt", "new.txt", ""},
        SaveCase{"report before any run", SaveTarget::kReport, "", "rock.txt", ""},
        SaveCase{"table over its input", SaveTarget::kTable, "rock.csv", "rock.csv",
                 kRefusedAsRun},
        SaveCase{"table under its proposed name", SaveTarget::kTable, "rock.csv", "", ""},
        SaveCase{"table over a text input", SaveTarget::kTable, "rock.txt", "rock.txt",
                 kRefusedAsRun},
        SaveCase{"image over its input", SaveTarget::kImage, "rock.png", "rock.png",
                 kRefusedAsRun},
        SaveCase{"image as a new file", SaveTarget::kImage, "rock.png", "rock.svg", ""}),
    [](const auto& info) { return test::CaseName(info.param.what); });

struct ProposedCase {
  std::string input, proposed;
};

void PrintTo(const ProposedCase& c, std::ostream* os) { *os << c.input; }

class ProposedTableNameOf : public testing::TestWithParam<ProposedCase> {};

TEST_P(ProposedTableNameOf, IsNeverTheInput) {
  const ProposedCase& c = GetParam();
  EXPECT_EQ(ProposedTableName(c.input), c.proposed) << c.input;
  EXPECT_NE(ProposedTableName(c.input), c.input) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Session, ProposedTableNameOf,
    testing::Values(ProposedCase{"/data/rock.csv", "/data/rock_results.csv"},
                    ProposedCase{"/data/a.b.xlsx", "/data/a.b_results.csv"},
                    ProposedCase{"/data/set.2/rock", "/data/set.2/rock_results.csv"},
                    ProposedCase{"/data/rock_results.csv", "/data/rock_results_results.csv"},
                    ProposedCase{"rock.tsv", "rock_results.csv"}),
    [](const auto& info) { return test::SpelledName(info.param.input); });

TEST_F(SessionTest, ResultsTableNeverReplacesTheInput) {
  const std::string input = dir_.Write("rock.csv", "the user's table\n");
  RunResults results;
  results.input = input;
  EXPECT_THROW(WriteResultsTable(results, input), IoError);
  EXPECT_EQ(ReadFile(input), "the user's table\n");
  // Elsewhere: the header and no rows for no analyses.
  WriteResultsTable(results, ProposedTableName(input));
  const std::string written = ReadFile(ProposedTableName(input));
  EXPECT_EQ(written.find("\r\n"), written.size() - 2) << written;
}

// --- runs -----------------------------------------------------------------

TEST_F(SessionTest, RunThatEndsWellShowsItsReport) {
  Session session(dir_.File(""));
  EXPECT_EQ(session.Caption(), kStartCaption);
  EXPECT_TRUE(session.ProposedSaveName().empty());
  EXPECT_FALSE(session.HasResults());

  std::filesystem::create_directory(dir_.File("rocks"));
  const std::string input = dir_.Write("rocks/../rock.txt", Input({"hbl 1", "", "hbl 3"}));
  const RunEnd end = RunToEnd(session, input);
  EXPECT_EQ(end.kind, RunEnd::Kind::kWell);
  EXPECT_TRUE(end.notices.Empty());
  const std::string report = dir_.File("rock_o.txt");
  EXPECT_EQ(session.LastInput(), dir_.File("rock.txt"));
  EXPECT_EQ(session.StartFolder() + "/", dir_.File(""));
  EXPECT_EQ(session.LastReport(), report);
  EXPECT_EQ(session.Caption(), "Gt-Hb-Pl - rock_o.txt");
  EXPECT_EQ(session.ProposedSaveName(), report);
  EXPECT_EQ(session.ReportBytes(), ReadFile(report));
  EXPECT_EQ(session.StatusNote(), "");
  EXPECT_FALSE(session.LargeReport());

  // The diagram's analyses: each with its input, none from a table.
  ASSERT_TRUE(session.HasResults());
  const RunResults& results = session.Results();
  EXPECT_EQ(results.input, dir_.File("rock.txt"));
  ASSERT_EQ(results.summaries->size(), 3u);
  EXPECT_EQ((*results.summaries)[2].label, "hbl 3");
  ASSERT_TRUE(results.details);
  EXPECT_EQ(results.details->inputs.size(), 3u);
  EXPECT_EQ(results.details->origins.size(), 3u);
  EXPECT_FALSE(results.details->fromTable);
  EXPECT_EQ(session.WorkersLeft(), 0);

  // Save As: a copy of the report, named in the caption, proposed next.
  const std::string copy = dir_.File("copy.txt");
  session.SaveAs(copy, session.ReportBytes());
  EXPECT_EQ(ReadFile(copy), ReadFile(report));
  EXPECT_EQ(session.Caption(), "Gt-Hb - copy.txt");
  EXPECT_EQ(session.ProposedSaveName(), copy);
  // Never over the input, whatever the caller asks.
  EXPECT_THROW(session.SaveAs(dir_.File("rock.txt"), "report"), IoError);
  EXPECT_EQ(ReadFile(dir_.File("rock.txt")), Input({"hbl 1", "", "hbl 3"}));
}

TEST_F(SessionTest, RunOfATableKeepsTheSamples) {
  const std::string input = dir_.File("probe_export.csv");
  std::filesystem::copy_file(PELORIX_EXAMPLES "/probe_export.csv", input);
  Session session(dir_.File(""));
  const RunEnd end = RunToEnd(session, input);
  ASSERT_EQ(end.kind, RunEnd::Kind::kWell) << ErrorText(end.error);
  const RunResults& results = session.Results();
  ASSERT_TRUE(results.details && results.details->fromTable);
  EXPECT_EQ(results.details->origins.size(), results.summaries->size());
  EXPECT_EQ(results.details->origins.back().sample, "GH-31");
  // Its samples combined as the batch command's sample table combines them,
  // each with the positions of its analyses.
  ASSERT_EQ(results.details->samples.size(), 2u);
  const RunSample& second = results.details->samples[1];
  EXPECT_EQ(second.sample, "GH-31");
  EXPECT_EQ(second.analyses, (std::vector<int>{2, 3}));
  EXPECT_EQ(second.result.analyses, 2);
  EXPECT_GE(second.result.t, 400);
  // The columns used and ignored are told after the run.
  ASSERT_FALSE(end.notices.Empty());
  EXPECT_NE(end.notices.lines[0].find("columns used: Comment, Phase, SiO2(Mass%)"),
            std::string::npos)
      << end.notices.lines[0];
  EXPECT_EQ(session.Notices().lines, end.notices.lines);
  // A text input has none.
  const RunEnd text = RunToEnd(session, dir_.Write("rock.txt", Input({"hbl 1"})));
  ASSERT_EQ(text.kind, RunEnd::Kind::kWell);
  EXPECT_TRUE(session.Results().details->samples.empty());
}

TEST_F(SessionTest, TextInputTakesItsSamplesFromTheLabelPattern) {
  Session session(dir_.File(""));
  session.SetOptions({{"--sample-from-label", "^(?<sample>[A-Z]+)-"}});
  const RunEnd end =
      RunToEnd(session, dir_.Write("rock.txt", Input({"GA-1", "GB-1", "GA-2", "other"})));
  ASSERT_EQ(end.kind, RunEnd::Kind::kWell) << ErrorText(end.error);
  const RunDetails& details = *session.Results().details;
  EXPECT_FALSE(details.fromTable);
  ASSERT_EQ(details.samples.size(), 2u);
  EXPECT_EQ(details.samples[0].sample, "GA");
  EXPECT_EQ(details.samples[0].analyses, (std::vector<int>{0, 2}));
  EXPECT_EQ(details.samples[1].analyses, (std::vector<int>{1}));
  EXPECT_EQ(session.LastOptions(), session.Options());
}

TEST_F(SessionTest, OptionsTheBatchCommandRefusesStopTheRunInItsWords) {
  EXPECT_EQ(OptionsRefusal({{"--garnet-mn", "dilute"}, {"--monte-carlo", "10"}}), "");
  EXPECT_EQ(OptionsRefusal({{"--pairing", "x"}}).rfind("--pairing ", 0), 0u);
  Session session(dir_.File(""));
  session.SetOptions({{"--pairing", "x"}});
  const RunEnd end = RunToEnd(session, dir_.Write("rock.txt", Input({"hbl 1"})));
  ASSERT_EQ(end.kind, RunEnd::Kind::kFailed);
  EXPECT_NE(ErrorText(end.error).find("--pairing"), std::string::npos) << ErrorText(end.error);
}

TEST_F(SessionTest, SaveWritesTheBatchTableAndRefusesAnInputChangedSinceTheRun) {
  Session session(dir_.File(""));
  const std::string input = dir_.Write("rock.txt", Input({"hbl 1", "hbl 2"}));
  ASSERT_EQ(RunToEnd(session, input).kind, RunEnd::Kind::kWell);
  session.SaveOutput(SavedOutput::kFormulasTable, dir_.File("f.csv"));
  EXPECT_NE(ReadFile(dir_.File("f.csv")).find("hbl 2"), std::string::npos);
  // Another table from other analyses would not be the run's.
  dir_.Write("rock.txt", Input({"hbl 3"}));
  EXPECT_THROW(session.SaveOutput(SavedOutput::kFormulasTable, dir_.File("g.csv")), IoError);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("g.csv")));
}

// Save… in the background, as a Run goes: refused while another job lasts,
// told once at its end, the report and the results left as they were; a
// Save cancelled at once leaves the file as it was and nothing beside it.
TEST_F(SessionTest, SaveInTheBackgroundWritesTheFileOrLeavesItAsItWas) {
  Session session(dir_.File(""));
  std::vector<std::string> labels;
  for (int i = 1; i <= 5000; ++i) labels.push_back("hbl " + std::to_string(i));
  const std::string input = dir_.Write("rock.txt", Input(labels));
  ASSERT_EQ(RunToEnd(session, input).kind, RunEnd::Kind::kWell);
  const std::string caption = session.Caption();

  ASSERT_TRUE(session.StartSave(SavedOutput::kResultsTable, dir_.File("t.csv")));
  EXPECT_TRUE(session.Running());
  EXPECT_TRUE(session.Saving());
  EXPECT_FALSE(session.StartSave(SavedOutput::kMethodsText, dir_.File("m.txt")));
  EXPECT_FALSE(session.StartRun(input));
  ASSERT_TRUE(session.WaitForEnd(std::chrono::minutes(1)));
  std::optional<RunEnd> end = session.Poll();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, RunEnd::Kind::kWell);
  EXPECT_TRUE(end->save);
  EXPECT_EQ(end->saved, dir_.File("t.csv"));
  EXPECT_FALSE(session.Poll().has_value());
  EXPECT_EQ(session.StatusNote(), "Saved t.csv");
  EXPECT_EQ(session.Caption(), caption);
  EXPECT_EQ(session.Results().summaries->size(), 5000u);
  const std::string table = ReadFile(dir_.File("t.csv"));
  session.SaveOutput(SavedOutput::kResultsTable, dir_.File("same.csv"));
  EXPECT_EQ(ReadFile(dir_.File("same.csv")), table);
  EXPECT_FALSE(std::filesystem::exists(dir_.File("m.txt")));

  dir_.Write("earlier.csv", "an earlier table\n");
  ASSERT_TRUE(session.StartSave(SavedOutput::kResultsTable, dir_.File("earlier.csv")));
  session.Cancel();
  EXPECT_FALSE(session.Running());
  end = session.Poll();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, RunEnd::Kind::kCancelled);
  EXPECT_TRUE(end->save);
  EXPECT_EQ(session.StatusNote(), "Save cancelled; earlier.csv is as it was");
  ASSERT_TRUE(WaitUntil([&] { return session.WorkersLeft() == 0; }));
  EXPECT_EQ(ReadFile(dir_.File("earlier.csv")), "an earlier table\n");
  EXPECT_EQ(Files(dir_.File("")), (std::vector<std::string>{"earlier.csv", "rock.txt",
                                                            "rock_o.txt", "same.csv", "t.csv"}));
  // A Save is no Run: the next Run is not told of it.
  EXPECT_EQ(session.Caption(), caption);
}

// The Monte Carlo check evaluates an analysis again: from its whole input,
// a table's sd columns included, with the run's calibration, it gives the
// run's own numbers double for double.
TEST_F(SessionTest, AnalysisEvaluatedAgainIsTheRunsOwn) {
  const std::string input = dir_.Write(
      "sd.csv",
      "Sample,Phase,SiO2,SiO2_sd,TiO2,Al2O3,Al2O3 sd,FeO,FeO sd,MnO,MgO,CaO,Na2O,K2O\n"
      "A,Amp,43.5,0.3,1.2,12.5,0.11,15.5,0.2,0.25,10.5,11.2,1.6,0.5\n"
      "A,Gt,37.5,0.5,0.05,21,0.5,31,0.5,1.5,3.5,6,0,0\n"
      "A,Pl,60.5,0.5,0,24.8,0.5,0.1,0.5,0,0,6.2,7.9,0.1\n"
      "B,Amp,42.1,0.4,1.3,13.2,,16.4,0.6,0.3,9.8,11.5,1.7,0.8\n"
      "B,Gt,37.9,0.5,0.05,21.2,0.5,30.1,0.5,1.2,3.9,6.4,0,0\n"
      "B,Pl,59.8,0.5,0,25.3,0.5,0.1,0.5,0,0,6.9,7.5,0.1\n");
  Session session(dir_.File(""));
  ASSERT_EQ(RunToEnd(session, input).kind, RunEnd::Kind::kWell);
  const RunResults& results = session.Results();
  ASSERT_TRUE(results.details);
  ASSERT_EQ(results.summaries->size(), 2u);
  for (std::size_t i = 0; i < results.summaries->size(); ++i) {
    const AnalysisInput& in = results.details->inputs[i];
    EXPECT_TRUE(in.measuredSd.given[1]);  // SiO2's sd kept with the input
    EXPECT_TRUE(test::SameSummary(Summarize(EvaluateAgain(*results.details, i)),
                                  (*results.summaries)[i]));
    // Without the sd columns the numbers are not the run's.
    AnalysisInput withoutSds = in;
    withoutSds.measuredSd = OxideSds{};
    EXPECT_NE(Summarize(EvaluateAnalysis(withoutSds)).cross.crossSdT,
              (*results.summaries)[i].cross.crossSdT);
  }
}

// A file that is no text is refused by its kind, and no report is begun
// beside it.
TEST_F(SessionTest, AFileThatIsNoTextIsNamedForWhatItIs) {
  Session session(dir_.File(""));
  const std::string image = dir_.Write("rock.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16));
  const RunEnd end = RunToEnd(session, image);
  ASSERT_EQ(end.kind, RunEnd::Kind::kFailed);
  EXPECT_EQ(ErrorText(end.error),
            "rock.png: Invalid input (code 106): it is a PNG image, not a file of analyses");
  EXPECT_EQ(Files(dir_.File("")), std::vector<std::string>{"rock.png"});
}

// A report given as the input is skipped as the batch command skips it, in
// the window's words, and nothing is written beside it.
TEST_F(SessionTest, AReportAsTheInputIsSkipped) {
  Session session(dir_.File(""));
  ASSERT_EQ(RunToEnd(session, dir_.Write("rock.txt", Input({"hbl 1"}))).kind,
            RunEnd::Kind::kWell);
  const RunEnd end = RunToEnd(session, dir_.File("rock_o.txt"));
  ASSERT_EQ(end.kind, RunEnd::Kind::kFailed);
  EXPECT_EQ(ErrorText(end.error), "rock_o.txt is a Pelorix report, not a file of analyses.");
  EXPECT_EQ(Files(dir_.File("")), (std::vector<std::string>{"rock.txt", "rock_o.txt"}));
  EXPECT_EQ(session.Caption(), "Gt-Hb-Pl - rock_o.txt");
}

TEST_F(SessionTest, RunThatFailsShowsItsReportUpToTheError) {
  Session session(dir_.File(""));
  ASSERT_EQ(RunToEnd(session, dir_.Write("rock.txt", Input({"hbl 1"}))).kind,
            RunEnd::Kind::kWell);

  std::string text = Input({"hbl core 1", "hbl core 2"});
  text.replace(text.rfind("16.4"), 4, "abc");
  const std::string bad = dir_.Write("bad.txt", text);
  const RunEnd end = RunToEnd(session, bad);
  ASSERT_EQ(end.kind, RunEnd::Kind::kFailed);
  EXPECT_EQ(ErrorText(end.error),
            "bad.txt: Invalid input (code 106) at line 6, column 19, analysis \"hbl core 2\": "
            "\"abc\" is not a number");
  // The window once kept the last good run's report with no word that this
  // one stopped: it shows the report as the batch command writes it, up to
  // its "Run stopped:" line, and says so. The failed input is still never
  // saved over.
  EXPECT_TRUE(end.partial);
  EXPECT_EQ(session.Caption(), "Gt-Hb-Pl - bad_o.txt");
  EXPECT_EQ(session.LastReport(), dir_.File("bad_o.txt"));
  EXPECT_EQ(session.ReportBytes(), ReadFile(dir_.File("bad_o.txt")));
  EXPECT_NE(session.ReportBytes().find("Run stopped: "), std::string::npos);
  EXPECT_EQ(session.Results().summaries->size(), 1u);
  EXPECT_EQ(session.LastInput(), bad);
  EXPECT_FALSE(session.SaveAsRefusal(bad).empty());
  EXPECT_NE(session.StatusNote().find("Run stopped"), std::string::npos);

  // A good run after it: no note.
  ASSERT_EQ(RunToEnd(session, dir_.File("rock.txt")).kind, RunEnd::Kind::kWell);
  EXPECT_EQ(session.StatusNote(), "");
}

// A run of a pipe that the test writes to, as a stalled writer would.
class PipeRun {
 public:
  PipeRun(Session& session, const std::string& pipe) : pipe_(pipe) {
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_TRUE(session.StartRun(pipe));
    writer_ = ::open(pipe.c_str(), O_WRONLY);  // once the worker reads
    EXPECT_GE(writer_, 0);
  }
  ~PipeRun() { Close(); }
  void Write(const std::string& bytes) {
    // The worker may have stopped and closed the pipe (EPIPE).
    (void)!::write(writer_, bytes.data(), bytes.size());
  }
  void Close() {
    if (writer_ >= 0) ::close(writer_);
    writer_ = -1;
  }

 private:
  std::string pipe_;
  int writer_ = -1;
};

TEST_F(SessionTest, CancelEndsTheRunAtOnceAndKeepsNoReport) {
  Session session(dir_.File(""));
  ASSERT_EQ(RunToEnd(session, dir_.Write("rock.txt", Input({"hbl 1"}))).kind,
            RunEnd::Kind::kWell);
  dir_.Write("slow_o.txt", "the previous report\n");

  std::string start = Input({"hbl 1", "hbl 2"});
  start.erase(start.find("*end of data\n"));
  PipeRun pipe(session, dir_.File("slow.txt"));
  pipe.Write(start);
  ASSERT_TRUE(WaitUntil([&] { return session.Progress().analyses == 2; }));
  EXPECT_EQ(ProgressText(session.Progress()), "2 analyses");  // a pipe has no size

  // The worker waits for the pipe: the run ends now all the same.
  session.Cancel();
  EXPECT_FALSE(session.Running());
  const std::optional<RunEnd> end = session.Poll();
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->kind, RunEnd::Kind::kCancelled);
  EXPECT_FALSE(session.Poll().has_value());
  EXPECT_EQ(session.StatusNote(), "Run cancelled; the previous report is kept");
  EXPECT_EQ(session.Caption(), "Gt-Hb-Pl - rock_o.txt");
  EXPECT_EQ(session.LastReport(), dir_.File("rock_o.txt"));
  EXPECT_EQ(session.Results().summaries->size(), 1u);

  // The input ends after the cancel: no report is kept all the same.
  pipe.Write("*end of data\n");
  pipe.Close();
  ASSERT_TRUE(WaitUntil([&] { return session.WorkersLeft() == 0; }));
  EXPECT_EQ(ReadFile(dir_.File("slow_o.txt")), "the previous report\n");
  EXPECT_EQ(Files(dir_.File("")),
            (std::vector<std::string>{"rock.txt", "rock_o.txt", "slow.txt", "slow_o.txt"}));

  // The next run takes the note away.
  ASSERT_EQ(RunToEnd(session, dir_.File("rock.txt")).kind, RunEnd::Kind::kWell);
  EXPECT_EQ(session.StatusNote(), "");
}

TEST_F(SessionTest, CancelWhileATableIsReadNeverWaits) {
  Session session(dir_.File(""));
  PipeRun pipe(session, dir_.File("slow.csv"));
  pipe.Write("Comment,Phase,SiO2\n");
  EXPECT_FALSE(session.StartRun(dir_.File("other.txt")));  // one run at a time
  session.Cancel();
  EXPECT_FALSE(session.Running());
  ASSERT_TRUE(session.Poll().has_value());
  // A table is read whole before the run looks at a cancel: its worker is
  // still reading.
  EXPECT_EQ(session.WorkersLeft(), 1);
  pipe.Write("rim 1,Amp,42.1\n");
  pipe.Close();
  ASSERT_TRUE(WaitUntil([&] { return session.WorkersLeft() == 0; }));
  EXPECT_EQ(Files(dir_.File("")), std::vector<std::string>{"slow.csv"});
}

TEST_F(SessionTest, SessionGoneWhileItsWorkerWaits) {
  std::string start = Input({"hbl 1"});
  start.erase(start.find("*end of data\n"));
  dir_.Write("slow_o.txt", "the previous report\n");
  auto session = std::make_unique<Session>(dir_.File(""));
  PipeRun pipe(*session, dir_.File("slow.txt"));
  pipe.Write(start);
  session.reset();  // gives the run up, never waits for it
  pipe.Write("*end of data\n");
  pipe.Close();
  // The worker removes its temporary report and ends.
  ASSERT_TRUE(WaitUntil([&] {
    return Files(dir_.File("")) == std::vector<std::string>{"slow.txt", "slow_o.txt"};
  }));
  EXPECT_EQ(ReadFile(dir_.File("slow_o.txt")), "the previous report\n");
}

struct ProgressCase {
  RunProgress progress;
  std::string text;
  int permille;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.text; }

class ProgressTextOf : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTextOf, SaysTheAnalysesAndWhatWasRead) {
  const ProgressCase& c = GetParam();
  EXPECT_EQ(ProgressText(c.progress), c.text);
  EXPECT_EQ(ProgressPermille(c.progress), c.permille) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Session, ProgressTextOf,
    testing::Values(ProgressCase{{100, 12345, -1}, "100 analyses", 0},
                    ProgressCase{{1, 2000, -1}, "1 analysis", 0},
                    ProgressCase{{0, 0, 3'400'000}, "0 analyses, 0.0 of 3.4 MB read", 0},
                    ProgressCase{{5, 1'200'000, 3'400'000}, "5 analyses, 1.2 of 3.4 MB read", 352},
                    ProgressCase{{7, 3'400'000, 3'400'000}, "7 analyses, 3.4 of 3.4 MB read",
                                 1000},
                    ProgressCase{{12'067, 1'200'000, -1}, "12,067 analyses", 0},
                    ProgressCase{{1'234'567, 0, -1}, "1,234,567 analyses", 0}),
    [](const auto& info) { return test::CaseName(info.param.text); });

// --- notices -----------------------------------------------------------------

TEST_F(SessionTest, NoticesAreBoundedAndShowControlCharactersEscaped) {
  // 30 analyses, 25 with garnet fractions summing to 1.03; the labels of the
  // odd ones hold a control character.
  std::vector<std::string> labels;
  std::string text = test::kHeader;
  for (int i = 1; i <= 30; ++i) {
    text += std::string("hbl") + (i % 2 ? "\x01" : "\t") + std::to_string(i) + "\n" + kOxides +
            (i <= 25 ? "0.2 0.2 0.63 0.74\n" : kMinerals);
  }
  const std::string input = dir_.Write("sums\x02.txt", text + "*end of data\n");
  Session session(dir_.File(""));
  const RunEnd end = RunToEnd(session, input);
  ASSERT_EQ(end.kind, RunEnd::Kind::kWell);
  ASSERT_EQ(end.notices.lines.size(), kNoticesListed);
  EXPECT_EQ(end.notices.more, 5);
  EXPECT_EQ(end.notices.lines[0],
            "Line 2: analysis \"hbl\\x011\": xMgGt + xCaGt + xFeGt = 1.03 exceeds 1 (a column "
            "too many, such as a Total, or too few?)");
  EXPECT_EQ(end.notices.lines[1].substr(0, 29), "Line 5: analysis \"hbl\\x092\": ");
  const std::string shown = NoticeText(end.notices);
  EXPECT_EQ(shown.substr(shown.rfind('\n') + 1), "… and 5 more");
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 20);
  EXPECT_EQ(NoticeHeading(input), "The run finished; check these points of sums\\x02.txt:");
}

TEST_F(SessionTest, SiteWarningsAreNoNotices) {
  // The report shows them: the edge cases warn, and give no notice.
  const std::string input = dir_.File("edge.txt");
  std::filesystem::copy_file(PELORIX_TEST_DATA "/edge.txt", input);
  Session session(dir_.File(""));
  const RunEnd end = RunToEnd(session, input);
  ASSERT_EQ(end.kind, RunEnd::Kind::kWell) << ErrorText(end.error);
  for (const std::string& line : end.notices.lines) {
    EXPECT_EQ(line.find("site"), std::string::npos) << line;
  }
  EXPECT_NE(std::string(session.ReportBytes()).find("warnings:    xNaA"), std::string::npos);
}

// --- the session's own state ---------------------------------------------

TEST_F(SessionTest, TwoSessionsStartFromTheSamePlace) {
  const std::string start = dir_.File("start");
  std::filesystem::create_directory(start);
  std::filesystem::create_directory(dir_.File("rocks"));
  Session first(start), second(start);
  ASSERT_EQ(RunToEnd(first, dir_.Write("rocks/rock.txt", Input({"hbl 1"}))).kind,
            RunEnd::Kind::kWell);
  Session third(start);
  EXPECT_EQ(first.StartFolder(), dir_.File("rocks"));
  for (const Session* other : {&second, &third}) {
    EXPECT_EQ(other->StartFolder(), start);
    EXPECT_EQ(other->Caption(), kStartCaption);
    EXPECT_EQ(other->LastInput(), "");
    EXPECT_FALSE(other->HasResults());
    EXPECT_EQ(other->SaveAsRefusal(dir_.File("rocks/rock.txt")), "");
  }
}

TEST(Session, OpenFiltersShowEveryInputFirst) {
  const std::vector<std::string> filters = OpenFilters();
  EXPECT_EQ(filters, (std::vector<std::string>{"Inputs (*.txt *.csv *.tsv *.xlsx)",
                                               "Text Files (*.txt)", "Tables (*.csv *.tsv *.xlsx)",
                                               "All Files (*)"}));
  // Every table extension of the run layer, and nothing else, is a table.
  for (const std::string& extension : TableExtensions()) {
    EXPECT_TRUE(IsTablePath("probe." + extension)) << extension;
    EXPECT_TRUE(IsTablePath("PROBE." + extension)) << extension;
    EXPECT_NE(filters[0].find("*." + extension), std::string::npos) << extension;
    EXPECT_NE(filters[2].find("*." + extension), std::string::npos) << extension;
  }
  EXPECT_FALSE(IsTablePath("rock.txt"));
  EXPECT_FALSE(IsTablePath("csv"));
}

TEST_F(SessionTest, InitialFolder) {
  const std::string program = dir_.File("bin");
  const std::string work = dir_.File("work");
  std::filesystem::create_directory(program);
  std::filesystem::create_directory(work);
  const char* home = std::getenv("HOME");
  const std::string homeFolder = home != nullptr && *home != '\0' ? home : "/";
  EXPECT_EQ(InitialFolder(work, program), std::filesystem::canonical(work).string());
  EXPECT_EQ(InitialFolder(program, program), homeFolder);  // started from its own folder
  EXPECT_EQ(InitialFolder(dir_.File("gone"), program), homeFolder);
}

}  // namespace
}  // namespace pelorix
