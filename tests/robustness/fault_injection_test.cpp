// Failures that a test cannot arrange by permissions (the tests may run as
// root): outputs cut by a file-size limit, a run beyond its address space,
// and the mapping of the system's error numbers to the codes the batch
// command prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "batch_process.h"
#include "run/io_error.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Contains;
using test::ReadFile;
using test::RunBatch;
using test::TempDir;


// The hidden files left in the folder besides the test's own captures of
// standard output and error: the temporaries of replacements.
std::vector<std::string> LeftTemporaries(const TempDir& dir) {
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.' && name.rfind(".batch-", 0) != 0) left.push_back(name);
  }
  return left;
}

// Outputs that fail (a file-size limit stands in for a full disk) and runs
// that outgrow the memory they may use: what was there stays byte for byte,
// no temporary is left, the exit status is 1 and the message names each file
// that kept its previous contents. A cut report and table once replaced the
// good ones, and --monte-carlo 10000000 aborted with std::bad_alloc (exit
// 134), leaving a partial report and a hidden temporary.
TEST(FailedOutputs, KeepWhatWasThereBefore) {
  const std::string input = test::kHeader +
                            "hbl 1\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                            "0.2 0.2 0.58 0.7\nhbl 2\n42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 "
                            "0.8\n0.14 0.24 0.60 0.74\n*\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    rlim_t fileSize, addressSpace;
    bool previous;  // a good report and table exist before the run
    std::vector<std::string> said;
  } cases[] = {
      {"full disk, report and table exist", {"--csv", "t.csv", "rock.txt"}, 2000, RLIM_INFINITY,
       true,
       {"rock_o.txt keeps its previous contents",
        "no output of the run was replaced: t.csv and rock_o.txt keep their previous "
        "contents\n"}},
      {"full disk, nothing before", {"--csv", "t.csv", "rock.txt"}, 2000, RLIM_INFINITY, false,
       {"rock_o.txt was not written",
        "no output of the run was replaced: t.csv and rock_o.txt were not written\n"}},
      {"Monte Carlo beyond the address space",
       {"--csv", "t.csv", "--monte-carlo", "10000000", "rock.txt"}, RLIM_INFINITY,
       400u << 20, true, {"--monte-carlo 10000000 (64 bytes a sample) needs 640 MB of memory",
                          "nothing was written"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory does not fit under an address-space limit.
    if (c.addressSpace != RLIM_INFINITY) continue;
#endif
    TempDir dir;
    dir.Write("rock.txt", input);
    std::string report, table;
    if (c.previous) {
      ASSERT_EQ(RunBatch(dir, {"--csv", "t.csv", "rock.txt"}).status, 0);
      report = ReadFile(dir.File("rock_o.txt"));
      table = ReadFile(dir.File("t.csv"));
      ASSERT_GT(report.size(), 2000u);
      ASSERT_GT(table.size(), 2000u);
    }
    const test::BatchRun run = RunBatch(dir, c.args, c.fileSize, c.addressSpace);
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.signal, 0);
    for (const std::string& part : c.said) EXPECT_TRUE(Contains(run.err, part)) << run.err;
    if (c.previous) {
      EXPECT_EQ(ReadFile(dir.File("rock_o.txt")), report);
      EXPECT_EQ(ReadFile(dir.File("t.csv")), table);
    } else {
      EXPECT_FALSE(std::filesystem::exists(dir.File("rock_o.txt")));
      EXPECT_FALSE(std::filesystem::exists(dir.File("t.csv")));
    }
    EXPECT_EQ(LeftTemporaries(dir), std::vector<std::string>{});
  }
}

// The outputs of a run are committed together. A run with every table over
// the outputs of an earlier one: when any output fails (a file-size limit, a
// full device), every previous file stays byte for byte and the message
// names each; when an input stops with an error, the reports are written (the
// stopped one says so) and the tables, which span all inputs, keep their
// previous contents. The results and formulas tables were once replaced by
// cut-short files that ended on a whole row and looked complete, and the
// sample table by its header alone.
TEST(FailedOutputs, CommittedTogether) {
  std::string good = test::kHeader;
  for (int i = 1; i <= 40; ++i) {
    good += "hbl " + std::to_string(i) +
            "\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n";
  }
  good += "*\n";
  const std::string bad = test::kHeader +
                          "hbl 1\n43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n"
                          "0.2 0.2 0.58 0.7\nhbl 2\n42.1 1.3 13,2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n"
                          "0.14 0.24 0.60 0.74\n*\n";
  const std::vector<std::string> tables = {"--csv",      "t.csv",      "--formulas", "f.csv",
                                           "--samples",  "s.csv",      "--sample-from-label",
                                           "(?<sample>hbl)"};
  const auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin(), tables.begin(), tables.end());
    return args;
  };
  const std::vector<std::string> files = {"t.csv", "f.csv", "s.csv", "a_o.txt", "b_o.txt"};
  const struct {
    const char* what;
    std::vector<std::string> args;
    rlim_t fileSize;
    std::vector<std::string> changed;  // the files the run replaces
    std::string said;                  // the last line on standard error
  } cases[] = {
      {"a file-size limit", with({"a.txt", "b.txt"}), 30000, {},
       "pelorix-batch: no output of the run was replaced: t.csv, f.csv, s.csv and a_o.txt keep "
       "their previous contents\n"},
      {"the report on a full device", with({"-o", "/dev/full", "a.txt"}), RLIM_INFINITY, {},
       "pelorix-batch: no output of the run was replaced: t.csv, f.csv and s.csv keep their "
       "previous contents\n"},
      {"the sample table on a full device",
       {"--csv", "t.csv", "--samples", "/dev/full", "--sample-from-label", "(?<sample>hbl)",
        "a.txt"},
       RLIM_INFINITY, {},
       "pelorix-batch: no output of the run was replaced: t.csv and a_o.txt keep their previous "
       "contents\n"},
      {"an input that stops with an error", with({"a.txt", "c.txt", "b.txt"}), RLIM_INFINITY,
       {"a_o.txt", "b_o.txt"},
       "pelorix-batch: the tables were not written, as c.txt stopped with an error: t.csv, f.csv "
       "and s.csv keep their previous contents\n"},
      {"an input that does not exist", with({"a.txt", "missing.txt"}), RLIM_INFINITY,
       {"a_o.txt"},
       "pelorix-batch: the tables were not written, as missing.txt stopped with an error: "
       "t.csv, f.csv and s.csv keep their previous contents\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    dir.Write("a.txt", good);
    dir.Write("b.txt", good);
    dir.Write("c.txt", bad);
    // Earlier outputs from other inputs, so that a replacement shows.
    dir.Write("old.txt", good.substr(0, good.find("hbl 3")) + "*\n");
    for (const char* name : {"a", "b"}) {
      ASSERT_EQ(RunBatch(dir, {"-o", std::string(name) + "_o.txt", "old.txt"}).status, 0);
    }
    ASSERT_EQ(RunBatch(dir, with({"-o", "old_o.txt", "old.txt"})).status, 0);
    std::vector<std::string> before;
    for (const std::string& f : files) before.push_back(ReadFile(dir.File(f)));

    const test::BatchRun run = RunBatch(dir, c.args, c.fileSize);
    EXPECT_EQ(run.status, 1) << run.err;
    ASSERT_GE(run.err.size(), c.said.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - c.said.size()), c.said) << run.err;
    for (std::size_t k = 0; k < files.size(); ++k) {
      const bool changed =
          std::find(c.changed.begin(), c.changed.end(), files[k]) != c.changed.end();
      EXPECT_EQ(ReadFile(dir.File(files[k])) == before[k], !changed) << files[k];
    }
    if (!c.changed.empty()) {
      EXPECT_EQ(ReadFile(dir.File("a_o.txt")).find("Run stopped"), std::string::npos);
    }
    if (Contains(c.what, "stops")) {
      EXPECT_TRUE(Contains(ReadFile(dir.File("c_o.txt")), "\nRun stopped: Invalid input"));
    }
    EXPECT_EQ(LeftTemporaries(dir), std::vector<std::string>{});
  }
}

TEST(ErrnoMapping, CodesAndMessages) {
  const struct {
    int err;
    int code;
    std::string message;
  } cases[] = {
      {EACCES, 5, "Access denied"},
      {ENOENT, 2, "File not found"},
      {ENOSPC, 101, "Disk Full"},
      {EMFILE, 4, "Too many open files"},
      {EBADF, 6, "Invalid file handle"},
      {ENAMETOOLONG, 3, "Invalid filename"},
      // Without a counterpart the error keeps its own number and text.
      {EFBIG, EFBIG, std::strerror(EFBIG)},
      {EXDEV, EXDEV, std::strerror(EXDEV)},
  };
  for (const auto& c : cases) {
    const IoError e = ErrnoError(c.err);
    EXPECT_EQ(e.code(), c.code) << c.err;
    EXPECT_EQ(std::string(e.what()), c.message) << c.err;
  }
  EXPECT_EQ(std::string(std::strerror(EFBIG)), "File too large");
}

}  // namespace
}  // namespace pelorix
