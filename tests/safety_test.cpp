// What the batch command does with a user's files in everyday mishaps: no
// output ever replaces an input or another output, reports appear whole or
// say that they stopped, header problems are reported, and every message
// names the file and the place. One row per mishap.
#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "batch_process.h"
#include "run/output_commit.h"
#include "run/textfile.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Contains;
using test::BatchRun;
using test::ReadFile;
using test::TempDir;

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

const std::string kSmall = ReadFile(PELORIX_EXAMPLES "/small.txt");
const std::string kAmphibolite = ReadFile(PELORIX_EXAMPLES "/amphibolite.txt");
const std::string kEdge = ReadFile(PELORIX_TEST_DATA "/edge.txt");

// The report a file gives when run alone in a folder of its own.
std::string ReportAlone(const std::string& name, const std::string& text) {
  TempDir dir;
  dir.Write(name, text);
  test::RunBatch(dir, {name});
  std::string report = name.substr(0, name.rfind('.')) + "_o.txt";
  return ReadFile(dir.File(report));
}

// n generated-like analyses, one with a decimal comma in analysis `bad`.
std::string Analyses(int n, int bad = 0) {
  std::string text = test::kHeader;
  for (int i = 1; i <= n; ++i) {
    text += "hbl rim " + std::to_string(i) + "\n";
    text += i == bad ? "43.5 1.2 12,5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                     : "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n";
    text += "0.2 0.2 0.58 0.7\n";
  }
  return text + "*\n";
}

// Replaces the first occurrence of what in text.
std::string With(std::string text, const std::string& what, const std::string& by) {
  text.replace(text.find(what), what.size(), by);
  return text;
}

struct Case {
  const char* mishap;
  std::function<void(const TempDir&)> before;
  std::vector<std::string> args;
  int status;
  std::function<void(const TempDir&, const BatchRun&)> check;
};

TEST(Safety, EverydayMishaps) {
  const Case cases[] = {
      {"1: --csv *.txt, the table's name forgotten",
       [](const TempDir& d) {
         d.Write("a.txt", kSmall);
         d.Write("b.txt", kAmphibolite);
       },
       {"--csv", "a.txt", "b.txt"}, 2,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_EQ(ReadFile(d.File("a.txt")), kSmall);
         EXPECT_FALSE(Exists(d.File("b_o.txt")));
         EXPECT_TRUE(Contains(r.err, "a.txt")) << r.err;
         EXPECT_TRUE(Contains(r.err, "not a Pelorix report or results table")) << r.err;
       }},
      {"2a: the table named like the report",
       [](const TempDir& d) { d.Write("a.txt", kSmall); },
       {"--csv", "a_o.txt", "a.txt"}, 2,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_FALSE(Exists(d.File("a_o.txt")));
         EXPECT_TRUE(Contains(r.err, "a_o.txt would hold both")) << r.err;
       }},
      {"2b: -o and --csv one file",
       [](const TempDir& d) { d.Write("a.txt", kSmall); },
       {"-o", "out.txt", "--csv", "out.txt", "a.txt"}, 2,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_FALSE(Exists(d.File("out.txt")));
         EXPECT_TRUE(Contains(r.err, "out.txt would hold both")) << r.err;
       }},
      {"3: an input named like another input's report",
       [](const TempDir& d) {
         d.Write("rock.txt", kSmall);
         d.Write("rock_o.txt", kAmphibolite);
       },
       {"rock.txt", "rock_o.txt"}, 2,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_EQ(ReadFile(d.File("rock_o.txt")), kAmphibolite);
         EXPECT_TRUE(Contains(r.err, "rock_o.txt would be both the input")) << r.err;
       }},
      {"3b: a glob run twice skips the reports and renews them",
       [](const TempDir& d) {
         d.Write("rock.txt", kSmall);
         d.Write("rock_o.txt", ReportAlone("rock.txt", kAmphibolite));
       },
       {"rock.txt", "rock_o.txt"}, 0,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_EQ(ReadFile(d.File("rock_o.txt")), ReportAlone("rock.txt", kSmall));
         EXPECT_TRUE(Contains(r.err, "rock_o.txt: warning: skipped")) << r.err;
       }},
      {"3c: a table of an earlier run is renewed",
       [](const TempDir& d) {
         d.Write("a.txt", kSmall);
         test::RunBatch(d, {"--csv", "t.csv", "a.txt"});
         d.Write("a.txt", kAmphibolite);
       },
       {"--csv", "t.csv", "a.txt"}, 0,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_TRUE(Contains(ReadFile(d.File("t.csv")), "hbl 4 ")) << r.err;
         EXPECT_EQ(r.err, "");
       }},
      {"4: two inputs with one report name",
       [](const TempDir& d) {
         d.Write("r.txt", kSmall);
         d.Write("r.dat", kAmphibolite);
       },
       {"r.txt", "r.dat"}, 2,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_FALSE(Exists(d.File("r_o.txt")));
         EXPECT_TRUE(Contains(r.err, "the report of r.txt and the report of r.dat")) << r.err;
       }},
      {"5: a byte-order mark before the header",
       [](const TempDir& d) { d.Write("bom.txt", "\xEF\xBB\xBF" + kSmall); },
       {"bom.txt"}, 0,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_EQ(ReadFile(d.File("bom_o.txt")), ReportAlone("bom.txt", kSmall));
         EXPECT_EQ(r.err, "");
       }},
      {"6: a misspelt header name",
       [](const TempDir& d) { d.Write("k.txt", With(kSmall, "K2O", "K20")); },
       {"k.txt"}, 0,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_TRUE(Contains(r.err, "k.txt:1: warning: header name \"K20\" matches no oxide"))
             << r.err;
         EXPECT_TRUE(Contains(r.err, "leaves out K2O, which reads as 0")) << r.err;
         // K2O reads as 0: the report of the same analysis with K2O 0.
         EXPECT_EQ(ReadFile(d.File("k_o.txt")),
                   ReportAlone("k.txt", With(kSmall, "1.7 0.8", "1.7 0")));
       }},
      {"6b: an oxide named twice, another left out",
       [](const TempDir& d) { d.Write("twice.txt", With(kSmall, "MnO", "SiO2")); },
       {"twice.txt"}, 0,
       [](const TempDir&, const BatchRun& r) {
         EXPECT_TRUE(Contains(r.err, "SiO2 named twice")) << r.err;
         EXPECT_TRUE(Contains(r.err, "leaves out MnO")) << r.err;
       }},
      {"7: a misspelt header after a good input",
       [](const TempDir& d) {
         d.Write("a.txt", kAmphibolite);
         d.Write("b.txt", With(kSmall, "K2O", "K20"));
       },
       {"a.txt", "b.txt"}, 0,
       [](const TempDir& d, const BatchRun&) {
         EXPECT_EQ(ReadFile(d.File("b_o.txt")), ReportAlone("b.txt", With(kSmall, "K2O", "K20")));
       }},
      {"8: a Total column after the oxides",
       [](const TempDir& d) { d.Write("t.txt", With(kSmall, "K2O", "K2O Total")); },
       {"t.txt"}, 1,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_TRUE(Contains(r.err, "t.txt:2:1: Invalid input (code 106)")) << r.err;
         EXPECT_TRUE(Contains(r.err, "more than eleven names (a Total column, say)")) << r.err;
         EXPECT_TRUE(Contains(ReadFile(d.File("t_o.txt")), "\nRun stopped: Invalid input"));
       }},
      {"9: a decimal comma in analysis 38 of 50",
       [](const TempDir& d) { d.Write("c.txt", Analyses(50, 38)); },
       {"c.txt"}, 1,
       [](const TempDir& d, const BatchRun& r) {
         // Analysis 38's label is line 1 + 3 * 37 + 1 = 113; its oxides follow.
         EXPECT_EQ(r.err,
                   "pelorix-batch: c.txt:114:10: Invalid input (code 106): analysis \"hbl rim "
                   "38\": \"12,5\" is not a number (use a point as the decimal separator)\n");
         const std::string report = ReadFile(d.File("c_o.txt"));
         const std::string last =
             "\n\nRun stopped: Invalid input (code 106) at line 114, column 10, analysis \"hbl "
             "rim 38\": \"12,5\" is not a number (use a point as the decimal separator)\n";
         ASSERT_GT(report.size(), last.size());
         EXPECT_EQ(report.substr(report.size() - last.size()), last);
         // 37 complete blocks before it.
         EXPECT_TRUE(Contains(report, "\nhbl rim 37\n"));
         EXPECT_FALSE(Contains(report, "\nhbl rim 38\n"));
       }},
      {"11a: a report in a folder that does not exist",
       [](const TempDir& d) { d.Write("a.txt", kSmall); },
       {"-o", "/nonexistent/r.txt", "a.txt"}, 1,
       [](const TempDir&, const BatchRun& r) {
         EXPECT_EQ(r.err, "pelorix-batch: /nonexistent/r.txt: File not found (code 2)\n");
       }},
      {"11b: a table on a full disk: the run's outputs are committed together, so the "
       "report is not written either",
       [](const TempDir& d) { d.Write("a.txt", kSmall); },
       {"--csv", "/dev/full", "a.txt"}, 1,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_TRUE(Contains(r.err, "pelorix-batch: /dev/full: Disk Full (code 101)")) << r.err;
         EXPECT_TRUE(Contains(r.err, "no output of the run was replaced: a_o.txt was not written"))
             << r.err;
         EXPECT_FALSE(Exists(d.File("a_o.txt")));
       }},
      {"12: a folder as input",
       [](const TempDir& d) { ::mkdir(d.File("rocks").c_str(), 0777); },
       {"rocks"}, 1,
       [](const TempDir& d, const BatchRun& r) {
         EXPECT_EQ(r.err,
                   "pelorix-batch: rocks: Access denied (code 5): it is a folder, not a file "
                   "of analyses\n");
         EXPECT_FALSE(Exists(d.File("rocks_o.txt")));
       }},
      {"15: a warned analysis gives one line on standard error",
       [](const TempDir& d) { d.Write("edge.txt", kEdge); },
       {"edge.txt"}, 0,
       [](const TempDir&, const BatchRun& r) {
         EXPECT_EQ(r.out, "");
         EXPECT_TRUE(Contains(r.err,
                              "pelorix-batch: edge.txt:2: warning: analysis \"all iron ferric, A "
                              "site short of sodium\": xNaA = -0.242\n"))
             << r.err;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mishap);
    TempDir dir;
    c.before(dir);
    const BatchRun run = test::RunBatch(dir, c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    c.check(dir, run);
  }
}

// Runs a shell command line in dir; the exit status of the command.
int Shell(const TempDir& dir, const std::string& line) {
  const std::string command = "cd '" + dir.File("") + "' && { " + line + "; }";
  const int raw = std::system(("bash -c \"" + command + "\"").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

TEST(Safety, StreamsThatFail) {
  TempDir dir;
  std::string many = test::kHeader;
  const std::string warned = "all ferric\n60 0 1 0 0 2 0 23 12 0 0\n0.2 0.2 0.58 0.7\n";
  for (int i = 0; i < 3000; ++i) many += warned;
  dir.Write("many.txt", many + "*\n");
  const std::string batch = PELORIX_BATCH;

  // 10: standard error closed early by the reader of a pipe: the run goes on
  // to its complete report and says by its exit status that a write failed.
  EXPECT_EQ(Shell(dir, batch + " many.txt 2>&1 | head -c 100 >/dev/null; exit \\${PIPESTATUS[0]}"),
            1);
  const std::string report = ReadFile(dir.File("many_o.txt"));
  EXPECT_EQ(report, ReportAlone("many.txt", many + "*\n"));

  // 14: started with standard output and error closed: nothing lands in the
  // report or the table.
  dir.Write("edge.txt", kEdge);
  EXPECT_EQ(Shell(dir, batch + " --csv t.csv edge.txt >&- 2>&-"), 0);
  EXPECT_EQ(ReadFile(dir.File("edge_o.txt")), ReportAlone("edge.txt", kEdge));
  EXPECT_EQ(ReadFile(dir.File("t.csv")).rfind("input_file,label,", 0), 0u);
}

TEST(Safety, AReplacedReportKeepsItsPermissionsAndItsLink) {
  // The report is written aside and renamed: an existing report keeps its
  // mode, and a link to it keeps pointing at the renewed report.
  TempDir dir;
  dir.Write("rock.txt", kSmall);
  dir.Write("kept_o.txt", ReportAlone("kept.txt", kAmphibolite));
  ASSERT_EQ(::chmod(dir.File("kept_o.txt").c_str(), 0640), 0);
  ASSERT_EQ(::symlink("kept_o.txt", dir.File("rock_o.txt").c_str()), 0);
  EXPECT_EQ(test::RunBatch(dir, {"rock.txt"}).status, 0);
  struct stat link, target;
  ASSERT_EQ(::lstat(dir.File("rock_o.txt").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  ASSERT_EQ(::stat(dir.File("kept_o.txt").c_str(), &target), 0);
  EXPECT_EQ(target.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(dir.File("kept_o.txt")), ReportAlone("rock.txt", kSmall));
  // No temporary file is left beside it.
  const int left = std::system(("ls -A '" + dir.File("") + "' | grep -q '^\\.kept_o'").c_str());
  EXPECT_NE(WEXITSTATUS(left), 0);
}

TEST(Safety, TwoRunsOnOneReportLeaveOneWholeReport) {
  // 13: both runs write aside and rename, so the report is one run's, whole.
  TempDir dir;
  dir.Write("c1.txt", Analyses(400));
  dir.Write("c2.txt", kAmphibolite);
  const std::string batch = PELORIX_BATCH;
  EXPECT_EQ(Shell(dir, batch + " -o same.txt c1.txt & " + batch + " -o same.txt c2.txt; wait"), 0);
  const std::string same = ReadFile(dir.File("same.txt"));
  EXPECT_TRUE(same == ReportAlone("c1.txt", Analyses(400)) ||
              same == ReportAlone("c2.txt", kAmphibolite));
}

// Starts pelorix-batch on input in dir, lets it run for a while, sends it
// signal and waits for it.
void InterruptedRun(const TempDir& dir, const std::string& input, int signal) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.File("").c_str()) != 0) _exit(126);
    execl(PELORIX_BATCH, PELORIX_BATCH, "--quiet", input.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // Until the report's temporary file has grown: the run is under way.
  for (int i = 0; i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const int found = std::system(("find '" + dir.File("") + "' -name '.*_o.txt.*' -size +100k | grep -q .").c_str());
    if (WIFEXITED(found) && WEXITSTATUS(found) == 0) break;
  }
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
}

TEST(Safety, AKilledOrInterruptedRunLeavesThePreviousReport) {
  TempDir dir;
  const std::string previous = ReportAlone("big.txt", kSmall);
  // 100,000 analyses take seconds; the signal comes in the middle.
  dir.Write("big.txt", Analyses(100000));
  for (int signal : {SIGKILL, SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    dir.Write("big_o.txt", previous);
    InterruptedRun(dir, "big.txt", signal);
    EXPECT_EQ(ReadFile(dir.File("big_o.txt")), previous);
    if (signal == SIGKILL) {
      // A killed process cannot clean up: its temporary file stays, hidden.
      EXPECT_EQ(WEXITSTATUS(std::system(("rm -f '" + dir.File("") + "'.big_o.txt.*").c_str())), 0);
    } else {
      // An interrupt by the user removes the temporary file as well.
      const int left = std::system(("ls -A '" + dir.File("") + "' | grep -q '^\\.big_o'").c_str());
      EXPECT_NE(WEXITSTATUS(left), 0);
    }
  }
}


// Killed runs (SIGKILL, a power cut) once left their hidden temporaries
// beside the reports for ever. A later run of the same report removes those
// it can lock (a live writer holds its lock) that have not changed for a few
// seconds (a writer that has just created its temporary may not hold the
// lock yet), and leaves every other file alone.
TEST(Safety, LeftoverTemporariesOfKilledRunsAreRemovedLiveOnesKept) {
  TempDir dir;
  dir.Write("rock.txt", kSmall);
  const struct {
    const char* name;
    bool old, locked, removed;
  } cases[] = {
      {".rock_o.txt.Ab12Cd", true, false, true},    // a killed run's
      {".rock_o.txt.Ef34Gh", true, true, false},    // a live run's, locked
      {".rock_o.txt.Ij56Kl", false, false, false},  // just created
      {".rock_o.txt.Mn78", true, false, false},     // not one of ours: another name
      {".other_o.txt.Op90Qr", true, false, false},  // beside another output
  };
  std::vector<int> held;
  for (const auto& c : cases) {
    const std::string path = dir.Write(c.name, "part of a report");
    if (c.old) {
      const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    if (c.locked) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      held.push_back(fd);
    }
  }
  const test::BatchRun run = test::RunBatch(dir, {"rock.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  for (const auto& c : cases) EXPECT_EQ(Exists(dir.File(c.name)), !c.removed) << c.name;
  for (int fd : held) ::close(fd);
}

// Two threads replacing files at once (the window's run and a Save Table)
// once copied their paths into one free slot of the interrupt's list before
// claiming it: one temporary went missing from the list, another was listed
// twice, and an interrupt could unlink a garbled path.
TEST(Safety, ReplacementsOnTwoThreadsEachKeepTheirTemporaryListed) {
  TempDir dirs[2];
  std::atomic<int> lost{0};
  std::barrier together(2);  // both threads replace at the same moment
  auto replaceMany = [&lost, &together](const TempDir& dir) {
    for (int k = 0; k < 300; ++k) {
      TextOutput out;
      together.arrive_and_wait();
      out.Replace(dir.File("report_o.txt"));
      std::string temporary;
      for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".report_o.txt.", 0) == 0) temporary = entry.path().string();
      }
      int listed = 0;
      for (const std::string& p : PendingTemporaries()) listed += ResolvedPath(p) == ResolvedPath(temporary);
      if (listed != 1) ++lost;
      out.Write("x\n");
      out.Close();
    }
  };
  std::thread other(replaceMany, std::cref(dirs[1]));
  replaceMany(dirs[0]);
  other.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_TRUE(PendingTemporaries().empty());
}

// Every output is recognised as Pelorix's own and as which kind: a rerun
// replaces its own outputs, an output of one kind never replaces a file of
// another kind without --force. The converted analyses of --save-input have
// no place for a mark: they are recognised by their structure, and are still
// an input, never skipped as a report. A second run with --save-input was
// once refused, while a sample table silently replaced a report.
TEST(Safety, OutputsReplaceOnlyTheirOwnKind) {
  const std::string table = ReadFile(PELORIX_EXAMPLES "/probe_export.csv");
  const struct {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string said;  // on standard error, after "pelorix-batch: "
  } cases[] = {
      {"the same command again", {"--save-input", "si.txt", "--csv", "t.csv", "--samples", "s.csv",
                                  "--formulas", "f.csv", "rock.csv"}, 0, ""},
      {"a sample table over a report", {"--samples", "rock_o.txt", "-o", "r.txt", "rock.csv"}, 2,
       "rock_o.txt (the sample table) is a Pelorix report, not a sample table; --force replaces "
       "it\n"},
      {"a formulas table over a results table", {"--formulas", "t.csv", "rock.csv"}, 2,
       "t.csv (the formulas table) is a Pelorix results table, not a formulas table; --force "
       "replaces it\n"},
      {"a report over a sample table", {"-o", "s.csv", "rock.csv"}, 2,
       "s.csv (the report of rock.csv) is a Pelorix sample table, not a report; --force replaces "
       "it\n"},
      {"a report over converted analyses", {"-o", "si.txt", "rock.csv"}, 2,
       "si.txt (the report of rock.csv) is Pelorix's converted analyses, not a report; --force "
       "replaces it\n"},
      {"converted analyses over a results table", {"--save-input", "t.csv", "rock.csv"}, 2,
       "t.csv (the converted analyses of rock.csv) is a Pelorix results table, not converted "
       "analyses; --force replaces it\n"},
      {"converted analyses, edited by hand", {"--save-input", "edited.txt", "rock.csv"}, 2,
       "edited.txt (the converted analyses of rock.csv) exists and is not a Pelorix report or "
       "results table; --force replaces it\n"},
      {"with --force", {"--force", "--formulas", "t.csv", "-o", "s.csv", "rock.csv"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("rock.csv", table);
    ASSERT_EQ(test::RunBatch(dir, {"--quiet", "--save-input", "si.txt", "--csv", "t.csv",
                                   "--samples", "s.csv", "--formulas", "f.csv", "rock.csv"})
                  .status,
              0);
    std::string edited = ReadFile(dir.File("si.txt"));
    edited.insert(edited.find('\n') + 1, "my note\n");
    dir.Write("edited.txt", edited);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--quiet");
    const BatchRun run = test::RunBatch(dir, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 2) {
      EXPECT_EQ(run.err, "pelorix-batch: " + c.said + "pelorix-batch: nothing was written\n");
    }
  }
  // The converted analyses are an input: the same report as their table's.
  TempDir dir;
  dir.Write("rock.csv", table);
  ASSERT_EQ(test::RunBatch(dir, {"--quiet", "--save-input", "si.txt", "rock.csv"}).status, 0);
  const BatchRun run = test::RunBatch(dir, {"si.txt"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(ReadFile(dir.File("si_o.txt")), ReadFile(dir.File("rock_o.txt")));
}

// The outputs of a run held for their commit: a run of many inputs holds a
// temporary per report, each listed for an interrupt (the list once had 16
// slots); nothing is renamed before the commit; a failed rename names the
// files already replaced and those kept, and leaves no temporary.
TEST(Safety, OutputsHeldForTheirCommit) {
  TempDir dir;
  constexpr int kOutputs = 150;
  std::vector<std::string> names;
  for (int k = 0; k < kOutputs; ++k) {
    std::string name = std::to_string(k);  // (a "+" chain here trips GCC 12's -Wrestrict)
    name.insert(0, 1, 'r');
    name += "_o.txt";
    names.push_back(name);
    dir.Write(names.back(), "before\n");
  }
  {
    OutputCommit commit;
    for (const std::string& name : names) {
      TextOutput& out = commit.Start(dir.File(name));
      out.Write("after\n");
      out.Close();
    }
    EXPECT_EQ(PendingTemporaries().size(), static_cast<std::size_t>(kOutputs));
    for (const std::string& name : names) EXPECT_EQ(ReadFile(dir.File(name)), "before\n");
    // A folder where the 101st output should go: its rename fails.
    ::unlink(dir.File(names[100]).c_str());
    ::mkdir(dir.File(names[100]).c_str(), 0777);
    ::mkdir((dir.File(names[100]) + "/inside").c_str(), 0777);
    const OutputCommit::Outcome outcome = commit.Commit();
    EXPECT_NE(outcome.error.find(names[100]), std::string::npos) << outcome.error;
    EXPECT_EQ(outcome.replaced.size(), 100u);
    ASSERT_EQ(outcome.kept.size(), static_cast<std::size_t>(kOutputs - 100));
    const std::string kept = KeptList(outcome.kept);
    EXPECT_EQ(kept.rfind("r100_o.txt, r101_o.txt", 0), 0u) << kept;
    EXPECT_TRUE(kept.ends_with(" and r149_o.txt keep their previous contents")) << kept;
  }
  for (int k = 0; k < kOutputs; ++k) {
    if (k == 100) continue;
    EXPECT_EQ(ReadFile(dir.File(names[k])), k < 100 ? "after\n" : "before\n") << names[k];
  }
  EXPECT_TRUE(PendingTemporaries().empty());
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
  }
}

}  // namespace
}  // namespace pelorix
