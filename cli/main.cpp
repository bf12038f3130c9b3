// pelorix-batch: runs the calculation on input files of analyses and writes
// each report beside its input, as the window program does.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "report/csv.h"
#include "run/run.h"

namespace {

constexpr const char* kUsage = "usage: pelorix-batch [-o REPORT] [--csv TABLE] INPUT...\n";

void PrintHelp() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "\nReads each INPUT file of analyses (a header of eleven oxide names, then per\n"
      "analysis a label line and fifteen numbers, and an end line beginning with \"*\")\n"
      "and writes its report beside it, the extension replaced by \"_o.txt\".\n"
      "Warnings about site occupancies of the amphibole go to standard output.\n\n"
      "  -o REPORT   write the report to REPORT (one INPUT only)\n"
      "  --csv TABLE also write one CSV row of results per analysis of every INPUT\n"
      "  --help      show this help\n"
      "  --version   show the version\n\n"
      "Exit status: 0 when every input gave its report, 1 when any failed, 2 on bad usage.\n",
      stdout);
}

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // A report that outgrows a file-size limit is an error to report, not a
  // reason to die.
  std::signal(SIGXFSZ, SIG_IGN);

  std::string reportPath;
  bool haveReportPath = false;
  std::string csvPath;
  std::vector<std::string> inputs;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      PrintHelp();
      return 0;
    } else if (options && arg == "--version") {
      std::printf("pelorix-batch %s\n", PELORIX_VERSION);
      return 0;
    } else if (options && arg == "-o") {
      if (i + 1 >= argc || haveReportPath) return Usage();
      reportPath = argv[++i];
      haveReportPath = true;
    } else if (options && arg == "--csv") {
      if (i + 1 >= argc || !csvPath.empty()) return Usage();
      csvPath = argv[++i];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Usage();
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty() || (haveReportPath && inputs.size() != 1)) return Usage();

  // One calculation state for the whole process, as in the window program.
  static pelorix::CalcState state;

  // The results table collects the analyses of every input.
  pelorix::TextOutput table;
  const std::string* currentInput = nullptr;
  std::string row;
  pelorix::AnalysisReceiver receiver;
  if (!csvPath.empty()) {
    try {
      table.Create(csvPath);
      table.Write(pelorix::CsvHeader());
    } catch (const pelorix::IoError& e) {
      std::fprintf(stderr, "pelorix-batch: %s: %s (code %d)\n", csvPath.c_str(), e.what(), e.code());
      return 1;
    }
    receiver = [&](const pelorix::AnalysisResult& r, long) {
      row.clear();
      pelorix::AppendCsvRow(row, *currentInput, pelorix::Summarize(r));
      table.Write(row);
    };
  }

  bool failed = false;
  for (const std::string& input : inputs) {
    currentInput = &input;
    const std::string report = haveReportPath ? reportPath : pelorix::DeriveReportFileName(input);
    try {
      pelorix::RunFiles(state, input, report, receiver);
    } catch (const pelorix::IoError& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "pelorix-batch: %s: %s (code %d)\n", input.c_str(), e.what(), e.code());
      failed = true;
    }
  }
  if (table.IsOpen()) {
    try {
      table.Close();
    } catch (const pelorix::IoError& e) {
      std::fprintf(stderr, "pelorix-batch: %s: %s (code %d)\n", csvPath.c_str(), e.what(), e.code());
      failed = true;
    }
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}
