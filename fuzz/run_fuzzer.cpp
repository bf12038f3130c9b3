// libFuzzer target: arbitrary bytes as the input file of analyses, through the
// whole run (reader, formula, equilibria, uncertainties, average pressures, the
// report, and the results and CSV row that the batch command's --csv table
// takes from each analysis). An IoError is an expected outcome of bad input;
// any other exception escapes and aborts, which libFuzzer reports as a crash.
// Each input starts a run of its own: nothing is carried from one to the next.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/csv.h"
#include "run/reader.h"
#include "run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string row;
  const pelorix::RecordReceiver records = [&row](const pelorix::AnalysisRecord& r) {
    row.clear();
    pelorix::AppendCsvRow(row, r.inputName, pelorix::Summarize(r.result), r.Origin());
  };
  pelorix::TextOutput report;
  report.Create("/dev/null");
  try {
    // Bytes that are no text (an image, binary data) are refused as the
    // source is made.
    pelorix::TextSource source("fuzz.txt",
                               std::string_view(reinterpret_cast<const char*>(data), size));
    pelorix::RunCalculation(source, report, pelorix::RunOptions{}, records);
  } catch (const pelorix::IoError&) {
    // A failed run closes the report and the source itself.
  }
  return 0;
}
