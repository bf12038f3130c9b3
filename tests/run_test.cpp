/*
 * Checks runs from the input text to the report, the messages and the exit status. Many tests
 * start pelorix-batch as a process through Batch; others call RunInput, TextSource or ReadTable
 * directly, where a callback, a cancel flag or state left by an earlier call can be observed. Each
 * test that runs something works in its own temporary folder, and reports are compared with stored
 * files, with each other or by their line count. Those counts share one sum: 3 banner lines, then
 * 32 lines for an analysis without warnings, its leading empty line included.
 */
#include "run/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include "batch_process.h"
#include "run/batch_options.h"
#include "run/reader.h"
#include "run/table_input.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::TempDir;

using Result = test::BatchRun;

// Runs pelorix-batch with arguments separated by blanks (the tests' paths
// hold none).
Result Batch(const TempDir& dir, const std::string& args) {
  // Empty arguments give an empty list, which is how the usage test runs the program with no
  // arguments at all.
  std::vector<std::string> words;
  std::istringstream in(args);
  for (std::string w; in >> w;) words.push_back(w);
  return test::RunBatch(dir, words);
}

// getline drops the line ends and adds no empty string after the last one. A count of lines
// therefore does not tell whether the text ends with a line end.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

using test::kHeader;
const std::string kAnalysis =
    "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n";

// input and expected are paths of files, not their contents.
struct GoldenCase {
  const char* name;
  std::string input;
  std::string expected;
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

class GoldenReport : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenReport, IsWrittenByteForByte) {
  const GoldenCase& c = GetParam();
  TempDir dir;
  // The input is copied into the test's folder because the report is written beside its input; run
  // in place, it would land among the examples.
  const std::string input = dir.Write("rock.txt", ReadFile(c.input));
  Result r = Batch(dir, input);
  EXPECT_EQ(r.status, 0) << c.input << r.err;
  EXPECT_EQ(ReadFile(dir.File("rock_o.txt")), test::ExpectedReport(c.expected)) << c.input;
}

// The folder macros are string literals that the compiler joins with the file names. The edge case
// gives warnings and must still end with status 0.
INSTANTIATE_TEST_SUITE_P(
    Batch, GoldenReport,
    testing::Values(
        GoldenCase{"small", PELORIX_EXAMPLES "/small.txt", PELORIX_TEST_DATA "/small.report"},
        GoldenCase{"amphibolite", PELORIX_EXAMPLES "/amphibolite.txt",
                   PELORIX_TEST_DATA "/amphibolite.report"},
        GoldenCase{"worked", PELORIX_EXAMPLES "/worked.txt", PELORIX_TEST_DATA "/worked.report"},
        GoldenCase{"edge", PELORIX_TEST_DATA "/edge.txt", PELORIX_TEST_DATA "/edge.report"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Batch, WarningsGoToStandardErrorOneLinePerAnalysis) {
  TempDir dir;
  const std::string input = dir.Write("edge.txt", ReadFile(PELORIX_TEST_DATA "/edge.txt"));
  Result r = Batch(dir, input);
  EXPECT_EQ(r.out, "");
  const std::vector<std::string> lines = Lines(r.err);
  ASSERT_FALSE(lines.empty());
  // The 2 is the line of the analysis' label, right after the header, not the line of the numbers
  // that caused the warning.
  EXPECT_EQ(lines[0], "pelorix-batch: " + input +
                          ":2: warning: analysis \"all iron ferric, A site short of sodium\": "
                          "xNaA = -0.242");
  for (const std::string& line : lines) EXPECT_NE(line.find(": warning: "), std::string::npos);
  EXPECT_EQ(Batch(dir, "--quiet " + input).err, "");
}

TEST(Run, WarningTextOfTheWindowProgram) {
  // The window program writes every evaluation's warnings to standard output
  // on one line, the perturbed evaluations' included, as it always has.
  TempDir dir;
  // tmpfile opens for writing and reading and removes the file when it is closed, so nothing is
  // left to clean up.
  std::FILE* out = std::tmpfile();
  RunOptions options;
  options.warningOutput = out;
  RunInput(dir.Write("edge.txt", ReadFile(PELORIX_TEST_DATA "/edge.txt")),
           dir.File("edge_o.txt"), InputOptions{}, options);
  // C requires a flush or a repositioning between writing to a stream and reading from it; without
  // the rewind the read would also start at the end of the text.
  std::fflush(out);
  std::rewind(out);
  std::string text;
  // c is an int because EOF must differ from all 256 byte values; as a char, the byte 255 could
  // end the loop early.
  for (int c; (c = std::fgetc(out)) != EOF;) text.push_back(static_cast<char>(c));
  std::fclose(out);
  EXPECT_EQ(text, ReadFile(PELORIX_TEST_DATA "/edge.warnings"));
}

TEST(Report, LayoutOfOneBlock) {
  // The stored report is examined here, not a new run; GoldenReport is what ties the program's
  // output to this file.
  const std::vector<std::string> lines = Lines(ReadFile(PELORIX_TEST_DATA "/small.report"));
  ASSERT_EQ(lines.size(), 35u);
  EXPECT_EQ(lines[0], "This program calculates Garnet-Hornblende-plagioclase pressures");
  EXPECT_EQ(lines[3], "");
  // Block line n is lines[3 + n]; without the warnings line (16) the lines
  // after it move up by one.
  auto line = [&](int n) { return lines[3 + n - (n > 16 ? 1 : 0)]; };
  const struct {
    int line;
    std::size_t length;
  } widths[] = {{4, 74}, {7, 74}, {8, 74}, {9, 74}, {10, 74}, {12, 38}, {13, 38},
                {14, 38}, {19, 79}, {20, 79}, {23, 79}, {24, 79}, {25, 79}, {26, 79},
                {28, 73}, {29, 80}, {30, 80}, {32, 57}};
  for (const auto& w : widths) EXPECT_EQ(line(w.line).size(), w.length) << w.line;
  EXPECT_EQ(line(5), "amphibole rim 3");
  EXPECT_EQ(line(7), "oxide     SiO2  TiO2 Al2O3 Cr2O3 Fe2O3   FeO   MnO   MgO   CaO  Na2O   K2O");
  EXPECT_EQ(line(18), "thermometer:");
  EXPECT_EQ(line(19).substr(0, 24), "               0.0   2.5");
  EXPECT_EQ(line(23).substr(0, 24), "               400   450");
  EXPECT_EQ(line(32).substr(0, 35), "         Intersection of T and avP:");
}

TEST(Report, WarningBlockHasThirtyTwoLinesAndMasksTheGrids) {
  const std::vector<std::string> lines = Lines(ReadFile(PELORIX_TEST_DATA "/edge.report"));
  // banner, empty line, block of 32 lines
  EXPECT_EQ(lines[3 + 16], "warnings:    xNaA");
  // This block has its warnings line, so block line n is simply lines[3 + n], without the shift of
  // the test above.
  EXPECT_EQ(lines[3 + 20], "   T (gt-hb)     *     *     *     *     *     *     *     *     *   degC     0");
  // 66 characters are the 12 of the row's label and nine columns of 6; what follows them is not
  // compared.
  EXPECT_EQ(lines[3 + 24].substr(0, 66),
            "   P (tr-ts)     *     *     *     *     *     *     *     *     *");
}

// Blanks may come before the end marker, and the complete analysis after it is not read. A file
// without analyses is then a success, unlike one that lacks the marker.
TEST(Run, EndMarkerAfterTheHeaderGivesTheBannerOnly) {
  TempDir dir;
  const std::string input = dir.Write("a.txt", kHeader + "   *\n" + kAnalysis);
  Result r = Batch(dir, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Lines(ReadFile(dir.File("a_o.txt"))).size(), 3u);
}

TEST(Run, FailureKeepsTheBlocksWrittenBefore) {
  TempDir dir;
  const std::string input =
      dir.Write("bad.txt", kHeader + kAnalysis + "second\n43.5 1.2 12.5 0 0 15,5 0.25\n");
  Result r = Batch(dir, input);
  EXPECT_EQ(r.status, 1);
  const std::string why =
      "Invalid input (code 106): analysis \"second\": \"15,5\" is not a number (use a point as "
      "the decimal separator)";
  EXPECT_EQ(r.err, "pelorix-batch: " + input + ":6:19: " + why + "\n");
  // The complete block, then a line that says where and why the run stopped.
  const std::vector<std::string> lines = Lines(ReadFile(dir.File("bad_o.txt")));
  // 35 lines for the banner and the complete block, then an empty line and the line on the stop.
  // Nothing of the second analysis is printed, not even its label.
  ASSERT_EQ(lines.size(), 37u);
  EXPECT_EQ(lines[34], "         Intersection of T and avP:  8.9 kbar,  741 deg C");
  EXPECT_EQ(lines[35], "");
  EXPECT_EQ(lines[36],
            "Run stopped: Invalid input (code 106) at line 6, column 19, analysis \"second\": "
            "\"15,5\" is not a number (use a point as the decimal separator)");
}

TEST(Run, MissingEndLineFailsAfterTheLastAnalysis) {
  TempDir dir;
  const std::string input = dir.Write("open.txt", kHeader + kAnalysis);
  Result r = Batch(dir, input);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Invalid input (code 106)"), std::string::npos);
  const std::vector<std::string> lines = Lines(ReadFile(dir.File("open_o.txt")));
  ASSERT_EQ(lines.size(), 37u);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the
  // column open.
  EXPECT_EQ(lines[36].rfind("Run stopped: Invalid input (code 106) at line 5", 0), 0u) << lines[36];
}

struct FileErrorCase {
  const char* what;
  std::string args;  // "DIR/" stands for the test's folder
  std::string message;
};

void PrintTo(const FileErrorCase& c, std::ostream* os) { *os << c.what; }

class FileError : public testing::TestWithParam<FileErrorCase> {};

TEST_P(FileError, StopsTheRunWithItsCode) {
  const FileErrorCase& c = GetParam();
  TempDir dir;
  dir.Write("good.txt", kHeader + kAnalysis + "*\n");
  std::string args = c.args;
  // The slash belongs to the replaced text, so dir.File("") has to end with one. The search
  // restarts from the front each time, so the folder's own path must not contain "DIR/", or the
  // loop would not end.
  for (std::size_t at; (at = args.find("DIR/")) != std::string::npos;) {
    args.replace(at, 4, dir.File(""));
  }
  Result r = Batch(dir, args);
  EXPECT_EQ(r.status, 1) << args;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << args << ": " << r.err;
}

// On Linux /dev/full can be opened, but each write to it fails for lack of space, so this error
// comes from writing and not from opening. These failures give status 1; status 2 is for refused
// arguments.
INSTANTIATE_TEST_SUITE_P(
    Batch, FileError,
    testing::Values(
        FileErrorCase{"missing input", "DIR/missing.txt", "File not found (code 2)"},
        FileErrorCase{"full disk", "-o /dev/full DIR/good.txt", "Disk Full (code 101)"},
        FileErrorCase{"report in a missing folder", "-o DIR/no/such/dir/r.txt DIR/good.txt",
                      "File not found (code 2)"},
        FileErrorCase{"a folder as input", "DIR/", "Access denied (code 5)"}),
    [](const auto& info) { return test::CaseName(info.param.what); });

// The report named as the input itself, or as a link to it.
class ReportOverTheInput : public testing::TestWithParam<bool> {};

// The link has another path but leads to the same file, so comparing the names alone would miss
// it. The run is refused with status 2, and the input must keep its text.
TEST_P(ReportOverTheInput, IsNeverWritten) {
  TempDir dir;
  const std::string text = kHeader + kAnalysis + "*\n";
  const std::string input = dir.Write("rock.txt", text);
  const std::string link = dir.File("link.txt");
  ASSERT_EQ(symlink(input.c_str(), link.c_str()), 0);
  const std::string report = GetParam() ? link : input;
  Result r = Batch(dir, "-o " + report + " " + input);
  EXPECT_EQ(r.status, 2) << report;
  EXPECT_NE(r.err.find("would be both the input"), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(input), text);
}

INSTANTIATE_TEST_SUITE_P(Batch, ReportOverTheInput, testing::Bool(), [](const auto& info) {
  return std::string(info.param ? "named_by_a_link" : "named_as_the_input");
});

TEST(Batch, GoesOnAfterAFailedInput) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", kHeader + kAnalysis + "*\n");
  // The missing file comes first, so the good report proves that the run went on. The good file
  // alone then gives 0, which shows that the 1 came from the missing one.
  Result r = Batch(dir, dir.File("missing.txt") + " " + good);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Lines(ReadFile(dir.File("good_o.txt"))).size(), 35u);
  EXPECT_EQ(Batch(dir, good).status, 0);
}

TEST(Batch, Usage) {
  TempDir dir;
  const std::string good = dir.Write("good.txt", kHeader + kAnalysis + "*\n");
  // In turn: no input, one report name for two inputs, an unknown option, and an option without
  // its value.
  EXPECT_EQ(Batch(dir, "").status, 2);
  EXPECT_EQ(Batch(dir, "-o x.txt " + good + " " + good).status, 2);
  EXPECT_EQ(Batch(dir, "-x " + good).status, 2);
  EXPECT_EQ(Batch(dir, good + " -o").status, 2);
  // A usage error: its message and the synopsis on standard error, nothing
  // on standard output, nothing written (the messages themselves are checked
  // in options_test.cpp).
  Result wrong = Batch(dir, "--csv t.csv --monte-carlo 0 " + good);
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.err,
            "pelorix-batch: --monte-carlo needs a number of samples from 1 to 10000000\n" +
                BatchUsage());
  EXPECT_EQ(wrong.out, "");
  // The relative name t.csv is taken from the test's folder, where the program is run.
  EXPECT_FALSE(std::filesystem::exists(dir.File("t.csv")));
  EXPECT_FALSE(std::filesystem::exists(dir.File("good_o.txt")));
  Result help = Batch(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: pelorix-batch"), std::string::npos);
  EXPECT_EQ(help.out, BatchHelp());
  EXPECT_EQ(help.err, "");
  Result version = Batch(dir, "--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "pelorix-batch " PELORIX_VERSION "\n");
  ASSERT_EQ(Batch(dir, good).status, 0);
  // Naming the report changes only where it goes: its bytes equal those under the derived name.
  Result named = Batch(dir, "-o " + dir.File("named.txt") + " " + good);
  EXPECT_EQ(named.status, 0);
  EXPECT_EQ(ReadFile(dir.File("named.txt")), ReadFile(dir.File("good_o.txt")));
}

TEST(Run, AnOxideTheHeaderLeavesOutReadsAsZero) {
  // Mended fault: the position of an oxide that the header does not name once
  // kept the previous analysis' value (even across runs, and even a ferric-
  // iron estimate written back into Fe2O3). It now reads as 0 every time.
  TempDir dir;
  const std::string first = dir.Write("first.txt", kHeader + kAnalysis + "*\n");
  // All three runs are made in this process, since a value carried over from one run to the next
  // could not show between separate processes. This one leaves 0.5 behind for K2O.
  RunInput(first, dir.File("first_o.txt"), InputOptions{}, RunOptions{});
  const std::string noK2O =
      "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n";
  // Total and Rb2O stand in the places of Fe2O3 and K2O, so the 0.5 in the last column must not
  // count. The analysis is given twice because a ferric estimate left by the first would show in
  // the second.
  const std::string second = dir.Write(
      "second.txt",
      "SiO2 TiO2 Al2O3 Cr2O3 Total FeO MnO MgO CaO Na2O Rb2O\n" + noK2O + noK2O + "*\n");
  RunInput(second, dir.File("second_o.txt"), InputOptions{}, RunOptions{});
  const std::string zeros = dir.Write(
      "zeros.txt", kHeader + "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0\n0.2 0.2 0.58 0.7\n" +
                       "worked\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0\n0.2 0.2 0.58 0.7\n*\n");
  RunInput(zeros, dir.File("zeros_o.txt"), InputOptions{}, RunOptions{});
  // zeros.txt gives both oxides as 0 under the usual header, so equal reports mean that an oxide
  // without a name reads as 0.
  EXPECT_EQ(ReadFile(dir.File("second_o.txt")), ReadFile(dir.File("zeros_o.txt")));
}

TEST(Run, CancelStopsAfterTheAnalysisAndKeepsThePreviousReport) {
  TempDir dir;
  std::string three = kHeader;
  for (int i = 0; i < 3; ++i) three += kAnalysis;
  const std::string input = dir.Write("three.txt", three + "*\n");
  const std::string report = dir.Write("three_o.txt", "previous report\n");

  // Watched but not stopped: the counts reach the end, the report is the same.
  RunControl control;
  RunOptions watched;
  watched.control = &control;
  RunInput(input, dir.File("watched_o.txt"), InputOptions{}, watched);
  EXPECT_EQ(control.analyses.load(), 3);
  // The 2 bytes are the end line added when the file was written. The bytes read are checked only
  // against a lower bound, so the test does not fix how much of that line is counted.
  EXPECT_EQ(control.inputSize.load(), static_cast<long long>(three.size() + 2));
  EXPECT_GE(control.bytesRead.load(), static_cast<long long>(three.size()));
  RunInput(input, dir.File("plain_o.txt"), InputOptions{}, RunOptions{});
  EXPECT_EQ(ReadFile(dir.File("watched_o.txt")), ReadFile(dir.File("plain_o.txt")));

  // Asked to stop: one analysis is done, then the run ends without a report.
  RunControl stop;
  // The flag is set before the run starts and one analysis is still completed: it is looked at
  // after an analysis, not before the first.
  stop.cancel = true;
  RunOptions stopped;
  stopped.control = &stop;
  std::vector<long> lines;
  // The callback gets each finished analysis, so its single entry agrees with the counter in stop.
  // The exception must come before the report is replaced, which the unchanged text then shows.
  EXPECT_THROW(RunInput(input, report, InputOptions{}, stopped,
                        [&lines](const AnalysisRecord& r) { lines.push_back(r.Line()); }),
               RunCancelled);
  EXPECT_EQ(lines.size(), 1u);
  EXPECT_EQ(stop.analyses.load(), 1);
  EXPECT_EQ(ReadFile(report), "previous report\n");
  // three.txt, three_o.txt, watched_o.txt, plain_o.txt: no temporary left.
  std::size_t files = 0;
  // The iterator also returns hidden files, so a leftover temporary would raise the count.
  // RunInput starts no process, so there are no captured outputs to leave out.
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 4u);
}

struct ReportNameCase {
  const char* input;
  const char* report;
};

void PrintTo(const ReportNameCase& c, std::ostream* os) { *os << c.input; }

class ReportFileNameOf : public testing::TestWithParam<ReportNameCase> {};

TEST_P(ReportFileNameOf, IsTheInputsNameWithTheReportEnding) {
  EXPECT_EQ(DeriveReportFileName(GetParam().input), GetParam().report) << GetParam().input;
}

// Only the last ending is replaced: a.b.txt gives a.b_o.txt, and a name without an ending just
// gets _o.txt. A dot in a folder's name is no ending, and a backslash separates folders as well,
// so the dot in set.2 stays untouched.
INSTANTIATE_TEST_SUITE_P(
    ReportFileName, ReportFileNameOf,
    testing::Values(ReportNameCase{"/data/rock.txt", "/data/rock_o.txt"},
                    ReportNameCase{"/data/set.2/rock.txt", "/data/set.2/rock_o.txt"},
                    ReportNameCase{"/data/rock", "/data/rock_o.txt"},
                    ReportNameCase{"/data/a.b.txt", "/data/a.b_o.txt"},
                    ReportNameCase{"rock.txt", "rock_o.txt"},
                    ReportNameCase{"C:\\data\\set.2\\rock", "C:\\data\\set.2\\rock_o.txt"}),
    [](const auto& info) { return test::SpelledName(info.param.input); });

TEST(ReportFileName, FileNamePart) {
  EXPECT_EQ(FileNamePart("/data/rock_o.txt"), "rock_o.txt");
  EXPECT_EQ(FileNamePart("rock_o.txt"), "rock_o.txt");
}

}  // namespace
}  // namespace pelorix

namespace pelorix {
namespace {

// Reads that may wait long stop when the run's cancel flag is set: a pipe
// whose writer never writes (the window once hung for good on one) and a
// large table (read whole before the run, once without looking at the flag).
TEST(Run, ReadsThatWaitStopWhenCancelled) {
  TempDir dir;
  const std::string pipe = dir.File("pipe.txt");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Held open for writing (and reading, so that opening does not block), but
  // nothing is ever written.
  const int writer = ::open(pipe.c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  std::atomic<bool> cancel{false};
  TextSource source(pipe);
  source.SetCancel(&cancel);
  // The delay gives Start time to be waiting on the pipe when the flag changes, so the test covers
  // waking a blocked read and not just a check made beforehand.
  std::thread stop([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  EXPECT_THROW(source.Start({}), RunCancelled);
  // The thread must be joined before it is destroyed, or the program terminates. EXPECT_THROW lets
  // the test go on after a failure, so the join is still reached.
  stop.join();
  ::close(writer);

  TableAnalyses table;
  // This flag is set from the start, so no thread or delay is needed: ReadTable has to notice it
  // while reading the table, before any run begins.
  const std::atomic<bool> stopped{true};
  EXPECT_THROW(ReadTable(PELORIX_EXAMPLES "/probe_export.csv", TableOptions{}, table, {}, &stopped),
               RunCancelled);
}

}  // namespace
}  // namespace pelorix
