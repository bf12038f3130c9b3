// libFuzzer target: arbitrary bytes as the input file of analyses, through the
// whole run (reader, formula, equilibria, uncertainties, average pressures, the
// report, and the results and CSV row that the batch command's --csv table
// takes from each analysis). An IoError is an expected outcome of bad input;
// any other exception escapes and aborts, which libFuzzer reports as a crash.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "report/csv.h"
#include "run/run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One calculation state for the whole process, as in the programs: what a
  // run leaves behind is part of what the next run starts from.
  static pelorix::CalcState state;
  static std::string row;
  state.WarningOutput = nullptr;
  const pelorix::AnalysisReceiver receiver = [](const pelorix::AnalysisResult& r, long) {
    row.clear();
    pelorix::AppendCsvRow(row, "fuzz.txt", pelorix::Summarize(r));
  };
  state.InputFile.OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size));
  state.ReportFile.Create("/dev/null");
  try {
    pelorix::RunCalculation(state, receiver);
  } catch (const pelorix::IoError&) {
    // A failed run closes both files itself.
  }
  return 0;
}
