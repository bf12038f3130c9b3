// Failures of the file system that a test cannot arrange by permissions (the
// tests may run as root): a report cut by a file-size limit, and the mapping
// of the system's error numbers to the codes the batch command prints.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "batch_process.h"
#include "run/io_error.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::RunBatch;
using test::TempDir;

using test::kHeader;

// Two hundred analyses: a report of about 260 KB, four 64 KiB buffers.
std::string ManyAnalyses() {
  std::string text = kHeader;
  for (int i = 1; i <= 200; ++i) {
    text += "amphibole " + std::to_string(i) + "\n";
    text += i % 2 ? "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n"
                  : "42.1 1.3 13.2 0 0 16.4 0.3 9.8 11.5 1.7 0.8\n0.14 0.24 0.60 0.74\n";
  }
  return text + "*\n";
}

TEST(FileSizeLimit, ReportKeepsWhatWasWrittenBeforeTheLimit) {
  constexpr std::size_t kBuffer = 64 * 1024;
  constexpr rlim_t kLimit = 100000;  // inside the report's second buffer
  TempDir dir;
  const std::string input = dir.Write("rock.txt", ManyAnalyses());

  test::BatchRun full = RunBatch(dir, {"-o", dir.File("full.txt"), input});
  ASSERT_EQ(full.status, 0) << full.err;
  const std::string fullReport = ReadFile(dir.File("full.txt"));
  ASSERT_GT(fullReport.size(), 2 * kBuffer);

  test::BatchRun cut = RunBatch(dir, {"-o", dir.File("cut.txt"), input}, kLimit);
  EXPECT_EQ(cut.status, 1);
  // The error names the report, the file that failed.
  EXPECT_EQ(cut.err, "pelorix-batch: " + dir.File("cut.txt") + ": File too large (code 27)\n");
  const std::string report = ReadFile(dir.File("cut.txt"));
  EXPECT_GE(report.size(), kBuffer);  // the first buffer reached the disk
  EXPECT_LE(report.size(), kLimit);
  EXPECT_TRUE(report.size() % kBuffer == 0 || report.size() == kLimit) << report.size();
  EXPECT_EQ(report, fullReport.substr(0, report.size()));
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
