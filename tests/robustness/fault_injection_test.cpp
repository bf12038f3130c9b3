// Failures that a test cannot arrange by permissions (the tests may run as
// root): outputs cut by a file-size limit, a run beyond its address space,
// and the mapping of the system's error numbers to the codes the batch
// command prints.
#include <gtest/gtest.h>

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

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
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
       true, {"rock_o.txt keeps its previous contents", "t.csv keeps its previous contents"}},
      {"full disk, nothing before", {"--csv", "t.csv", "rock.txt"}, 2000, RLIM_INFINITY, false,
       {"rock_o.txt was not written", "t.csv was not written"}},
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
