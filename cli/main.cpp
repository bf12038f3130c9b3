// pelorix-batch: runs the calculation on input files of analyses and writes
// each report beside its input, as the window program does.
//
// Nothing is lost: every output path is worked out and checked before
// anything is written (an output is never an input, two outputs never share
// a file, a file that is not a Pelorix report or table is not replaced unless
// --force), and reports and tables are written aside and renamed into place.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "calc/monte_carlo.h"
#include "cli/options.h"
#include "report/csv.h"
#include "report/warning_text.h"
#include "run/reader.h"
#include "run/output_check.h"
#include "run/run.h"
#include "run/table_input.h"

namespace {

using pelorix::IoError;

constexpr const char* kProgram = "pelorix-batch";

// Writes to standard output or standard error; a failed write (a closed pipe,
// a full disk) is remembered, reported once where possible, and makes the
// exit status 1, but never stops the reports.
bool gStreamFailed = false;

void Emit(std::FILE* stream, const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() ||
      std::fflush(stream) != 0) {
    if (!gStreamFailed && stream != stderr) {
      const std::string message = std::string(kProgram) + ": cannot write to standard " +
                                  (stream == stdout ? "output" : "error") + ": " +
                                  std::strerror(errno) + "\n";
      std::fputs(message.c_str(), stderr);
      std::fflush(stderr);
    }
    gStreamFailed = true;
  }
}

int Usage(const std::string& what) {
  Emit(stderr, std::string(kProgram) + ": " + what + "\n" + pelorix::BatchUsage());
  return 2;
}

// Descriptors 0, 1 and 2 that are closed at start are opened on /dev/null,
// so that no report or table can be given one of them.
void OpenStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::dup2(opened, fd);
        ::close(opened);
      }
    }
  }
}

// An interrupt by the user is not a failure of the run: the temporary files
// go, the previous reports stay as they were, and the program ends as the
// signal would have ended it.
void OnInterrupt(int signal) {
  pelorix::RemovePendingTemporaries();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

struct Job {
  std::string input;
  std::string report;
};

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  // A report that outgrows a file-size limit is an error to report, and a
  // closed pipe on standard output is a failed write, not a reason to die.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  const pelorix::BatchCommand command = pelorix::ParseBatchOptions(args);
  switch (command.action) {
    case pelorix::BatchCommand::Action::kHelp:
      Emit(stdout, pelorix::BatchHelp());
      return gStreamFailed ? 1 : 0;
    case pelorix::BatchCommand::Action::kVersion:
      Emit(stdout, std::string(kProgram) + " " + PELORIX_VERSION + "\n");
      return gStreamFailed ? 1 : 0;
    case pelorix::BatchCommand::Action::kUsageError:
      return Usage(command.error);
    case pelorix::BatchCommand::Action::kRun:
      break;
  }
  // The options under the names that the output checks and the run below use.
  const pelorix::BatchOptions& options = command.options;
  const bool haveReportPath = options.reportPath.has_value();
  const bool haveCsv = options.csvPath.has_value();
  const bool haveSaveInput = options.saveInputPath.has_value();
  const std::string reportPath = options.reportPath.value_or("");
  const std::string csvPath = options.csvPath.value_or("");
  const std::string saveInputPath = options.saveInputPath.value_or("");
  const bool haveMonteCarlo = options.monteCarlo.samples > 0;
  const pelorix::MonteCarloOptions& monteCarlo = options.monteCarlo;
  const bool force = options.force, quiet = options.quiet;
  const pelorix::TableOptions& tableOptions = options.table;
  const std::vector<std::string>& inputs = options.inputs;
  auto isTable = [&options](const std::string& input) {
    return pelorix::IsTableInput(options, input);
  };

  auto warn = [&](const std::string& where, const std::string& text) {
    if (!quiet) Emit(stderr, std::string(kProgram) + ": " + where + ": warning: " + text + "\n");
  };

  // Every output path, worked out before anything is written.
  std::vector<Job> jobs;
  for (const std::string& input : inputs) {
    if (pelorix::IsPelorixReport(input)) {
      warn(input, "skipped: it is a Pelorix report, not a file of analyses");
      continue;
    }
    jobs.push_back({input, haveReportPath ? reportPath : pelorix::DeriveReportFileName(input)});
  }
  struct Output {
    std::string path;
    std::string kind;  // "the report of rock.txt", "the table"
  };
  std::vector<Output> outputs;
  for (const Job& job : jobs) outputs.push_back({job.report, "the report of " + job.input});
  if (haveCsv) outputs.push_back({csvPath, "the table"});
  if (haveSaveInput && !jobs.empty()) {
    outputs.push_back({saveInputPath, "the converted analyses of " + jobs[0].input});
  }

  std::vector<std::string> refusals;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::string& path = outputs[k].path;
    const std::string& kind = outputs[k].kind;
    // An input skipped as a report may be replaced by a new report.
    bool isInput = false;
    for (const Job& job : jobs) {
      if (pelorix::SameFile(path, job.input)) {
        refusals.push_back(path + " would be both the input " + job.input + " and " + kind);
        isInput = true;
      }
    }
    for (std::size_t l = k + 1; l < outputs.size(); ++l) {
      if (pelorix::IsRegularOrNew(path) && pelorix::SameFile(path, outputs[l].path)) {
        refusals.push_back(path + " would hold both " + kind + " and " + outputs[l].kind);
      }
    }
    if (!force && !isInput && !pelorix::MayReplace(path)) {
      refusals.push_back(path + " (" + kind +
                         ") exists and is not a Pelorix report or results table; "
                         "--force replaces it");
    }
  }
  if (!refusals.empty()) {
    std::string text;
    for (const std::string& r : refusals) text += std::string(kProgram) + ": " + r + "\n";
    Emit(stderr, text + std::string(kProgram) + ": nothing was written\n");
    return 2;
  }

  // One calculation state for the whole process, as in the window program.
  static pelorix::CalcState state;
  state.WarningOutput = nullptr;  // warnings go to standard error, one line each

  bool failed = false;
  pelorix::TextOutput table;
  if (haveCsv) {
    try {
      table.Replace(csvPath);
      table.Write(haveMonteCarlo ? pelorix::CsvHeaderMonteCarlo() : pelorix::CsvHeader());
    } catch (const IoError& e) {
      Emit(stderr, std::string(kProgram) + ": " + pelorix::LocatedMessage(e, csvPath) + "\n");
      return 1;
    }
  }

  const std::string* currentInput = nullptr;
  const pelorix::TableOrigin* currentOrigin = nullptr;  // set while a table runs
  bool tableFailed = false;
  std::string row;
  // The Monte Carlo streams of an analysis follow from its row in the table.
  std::uint64_t rowIndex = 0;
  const pelorix::AnalysisReceiver receiver = [&](const pelorix::AnalysisResult& r, long line) {
    if (r.Warned() && !quiet) {
      warn(*currentInput + ":" + std::to_string(line), pelorix::SiteWarningNotice(r));
    }
    if (haveCsv && !tableFailed) {
      row.clear();
      const pelorix::TableOrigin* origin = currentOrigin;
      if (haveMonteCarlo) {
        const pelorix::MonteCarloResult mc = pelorix::RunMonteCarlo(r, monteCarlo, rowIndex);
        pelorix::AppendCsvRow(row, *currentInput, pelorix::Summarize(r), origin, &mc);
      } else {
        pelorix::AppendCsvRow(row, *currentInput, pelorix::Summarize(r), origin);
      }
      ++rowIndex;
      try {
        table.Write(row);
      } catch (const IoError& e) {
        // The table failed, not the run: say so once, under the table's name.
        Emit(stderr, std::string(kProgram) + ": " + pelorix::LocatedMessage(e, csvPath) + "\n");
        tableFailed = failed = true;
      }
    }
  };
  const pelorix::NoticeReceiver notices = [&](const pelorix::Notice& n) {
    std::string where = *currentInput;
    if (n.line > 0) {
      where += ':';
      where += std::to_string(n.line);
    }
    if (n.info) {
      if (!quiet) Emit(stderr, std::string(kProgram) + ": " + where + ": " + n.text + "\n");
    } else {
      warn(where, n.text);
    }
  };

  for (const Job& job : jobs) {
    currentInput = &job.input;
    currentOrigin = nullptr;
    try {
      if (!isTable(job.input)) {
        pelorix::RunFiles(state, job.input, job.report, receiver, notices);
        continue;
      }
      // A table is read and converted whole before any output is written.
      pelorix::TableAnalyses analyses;
      pelorix::ReadTable(job.input, tableOptions, analyses, notices);
      if (haveSaveInput) {
        pelorix::TextOutput saved;
        try {
          saved.Replace(saveInputPath);
          pelorix::WriteTextInput(analyses, saved);
          saved.Close();
        } catch (IoError& e) {
          saved.Abandon();
          e.SetFile(saveInputPath);
          throw;
        }
      }
      pelorix::TableOrigin origin;
      currentOrigin = &origin;
      pelorix::RunAnalysesToFile(state, job.input, job.report,
                                 pelorix::TableSource(analyses, &origin), receiver, notices);
      currentOrigin = nullptr;
    } catch (const IoError& e) {
      currentOrigin = nullptr;
      Emit(stderr, std::string(kProgram) + ": " + pelorix::LocatedMessage(e, job.input) + "\n");
      failed = true;
    }
  }
  if (table.IsOpen()) {
    try {
      table.Close();
    } catch (const IoError& e) {
      if (!tableFailed) Emit(stderr, std::string(kProgram) + ": " + pelorix::LocatedMessage(e, csvPath) + "\n");
      failed = true;
    }
  }
  return failed || gStreamFailed ? 1 : 0;
}
