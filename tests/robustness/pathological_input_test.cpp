// Inputs no instrument writes: huge lines and fields, binary bytes, files cut
// short. Each gives a report or a clear "Invalid input", and pelorix-batch's
// memory stays independent of the input's size. The big inputs are written
// here, at test time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>

#include "batch_process.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::ReadFile;
using test::RunBatch;
using test::TempDir;

using test::kHeader;
const std::string kNumbers = "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n";
constexpr std::size_t kMiB = 1024 * 1024;
constexpr long kPeakRssLimitKiB = 64 * 1024;

// Writes count copies of c in chunks, so that the test's own memory stays small.
void Repeat(std::ofstream& out, char c, std::size_t count) {
  const std::string chunk(kMiB, c);
  for (; count >= chunk.size(); count -= chunk.size()) out << chunk;
  out << chunk.substr(0, count);
}

// Reproducible bytes 0..255 (a linear congruential generator).
void Garbage(std::ofstream& out, std::size_t count) {
  std::uint32_t x = 12345;
  std::string bytes(count, '\0');
  for (char& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<char>(x >> 24);
  }
  out << bytes;
}

std::string Replace(std::string text, char from, char to) {
  for (char& c : text) {
    if (c == from) c = to;
  }
  return text;
}

TEST(PathologicalInput, ReportOrInvalidInputWithBoundedMemory) {
  const struct {
    const char* name;
    std::function<void(std::ofstream&)> write;
    int status;               // 0: a report; 1: an error on standard error
    std::size_t reportLines;  // the banner alone has 3
    std::string expected;     // in the report (status 0) or on standard error
    bool begun = true;        // a report is begun (an input that is no text gets none)
  } cases[] = {
      {"label line of 100 MB",
       [](std::ofstream& out) {
         out << kHeader;
         Repeat(out, 'x', 100 * kMiB);
         out << "\n" << kNumbers << "*\n";
       },
       0, 35, "\n" + std::string(70, 'x') + "\n\n"},
      {"number field of 10 MB, read as fields of 255 characters",
       [](std::ofstream& out) {
         out << kHeader << "long number\n";
         Repeat(out, '0', 10 * kMiB);
         out << "\n*\n";
       },
       0, 35, "\nlong number\n"},
      {"NUL bytes between the numbers",
       [](std::ofstream& out) { out << kHeader << "nul\n" << Replace(kNumbers, ' ', '\0') << "*\n"; },
       0, 35, "\nnul\n"},
      // NUL is white space to the reader, as every character of code 32 or
      // less is: a file of them is text without analyses, not binary data.
      {"NUL bytes only",
       [](std::ofstream& out) { out << std::string(kMiB, '\0'); },
       1, 3, "Invalid input (code 106)"},
      {"binary garbage",
       [](std::ofstream& out) { Garbage(out, kMiB); },
       1, 0, "Invalid input (code 106): it is binary data, not a file of analyses", false},
      {"binary garbage after the header",
       [](std::ofstream& out) {
         out << kHeader;
         Garbage(out, kMiB);
       },
       1, 0, "Invalid input (code 106): it is binary data, not a file of analyses", false},
      {"binary garbage after the first 4 KiB of text",
       [](std::ofstream& out) {
         out << kHeader;
         for (int k = 0; k < 60; ++k) out << "analysis " << k << "\n" << kNumbers;
         Garbage(out, kMiB);
       },
       1, 3 + 60 * 32, "Invalid input (code 106)"},
      {"end of file inside a number",
       [](std::ofstream& out) { out << kHeader << "cut\n43.5 1.2 12"; },
       1, 3, "Invalid input (code 106)"},
      {"header only",
       [](std::ofstream& out) { out << kHeader; },
       1, 3, "Invalid input (code 106)"},
      {"header of eleven names without a line end",
       [](std::ofstream& out) { out << kHeader.substr(0, kHeader.size() - 1); },
       1, 3, "Invalid input (code 106)"},
      {"empty file",
       [](std::ofstream&) {},
       1, 3, "Invalid input (code 106)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string input = dir.File("input.txt");
    {
      std::ofstream out(input, std::ios::binary);
      c.write(out);
      ASSERT_TRUE(out.good());
    }
    const test::BatchRun run = RunBatch(dir, {input});
    EXPECT_EQ(run.status, c.status) << run.err;
    const std::string report = ReadFile(dir.File("input_o.txt"));
    if (c.status == 0) {
      EXPECT_EQ(std::count(report.begin(), report.end(), '\n'),
                static_cast<std::ptrdiff_t>(c.reportLines));
      EXPECT_EQ(run.err, "");
      EXPECT_NE(report.find(c.expected), std::string::npos);
    } else if (!c.begun) {
      // Refused before a report is begun, as a folder is.
      EXPECT_EQ(report, "");
      EXPECT_NE(run.err.find("pelorix-batch: " + input + ": " + c.expected), std::string::npos)
          << run.err;
    } else {
      // The banner, then the line that says the run stopped, and why.
      EXPECT_EQ(std::count(report.begin(), report.end(), '\n'),
                static_cast<std::ptrdiff_t>(c.reportLines) + 2);
      const std::size_t stopped = report.rfind("\nRun stopped: " + c.expected);
      EXPECT_NE(stopped, std::string::npos);
      EXPECT_EQ(report.find('\n', stopped + 1), report.size() - 1);
      // The error names the input and where in it.
      EXPECT_NE(run.err.find("pelorix-batch: " + input + ":"), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(": " + c.expected), std::string::npos) << run.err;
    }
    EXPECT_LT(run.peakRssKiB, kPeakRssLimitKiB);
  }
}

}  // namespace
}  // namespace pelorix
