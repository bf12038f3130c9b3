// pelorix-batch: runs the calculation on input files of analyses and writes
// each report beside its input, as the window program does.
//
// Nothing is lost: every output path is worked out and checked before
// anything is written (an output is never an input, two outputs never share
// a file, a file that is not a Pelorix report or table is not replaced unless
// --force), and reports and tables are written aside and renamed into place.
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "calc/analysis.h"
#include "calc/monte_carlo.h"
#include "run/input.h"
#include "run/output_check.h"
#include "run/output_plan.h"
#include "run/results_table.h"
#include "run/run.h"
#include "run/table_input.h"

namespace {

using pelorix::IoError;

constexpr const char* kProgram = "pelorix-batch";
constexpr const char* kUsage =
    "usage: pelorix-batch [-o REPORT] [--csv TABLE [--monte-carlo N [--seed S] [--threads N]]]\n"
    "                     [--force] [--quiet] [--format text|table] [--sheet NAME]\n"
    "                     [--sample-column NAME] [--phase-column NAME]\n"
    "                     [--pairing mean|all|row] [--garnet-ferric none|charge-balance]\n"
    "                     [--save-input FILE] INPUT...\n";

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

void PrintHelp() {
  Emit(stdout, std::string(kUsage) +
                   "\nReads each INPUT file of analyses (a header of eleven oxide names, then per\n"
                   "analysis a label line and fifteen numbers, and an end line beginning with "
                   "\"*\")\n"
                   "and writes its report beside it, the extension replaced by \"_o.txt\".\n"
                   "Warnings about site occupancies of the amphibole, about the header and about\n"
                   "garnet and plagioclase values go to standard error.\n\n"
                   "  -o REPORT    write the report to REPORT (one INPUT only)\n"
                   "  --csv TABLE  also write one CSV row of results per analysis of every INPUT\n"
                   "  --monte-carlo N\n"
                   "               also draw N samples of each analysis's inputs from their\n"
                   "               covariance and add the Monte Carlo sds, means, 95 % intervals\n"
                   "               and the unscaled linear sds to the table (needs --csv)\n"
                   "  --seed S     seed of the Monte Carlo (default " +
                   std::to_string(pelorix::kDefaultMonteCarloSeed) +
                   "); the same seed gives\n"
                   "               the same numbers with any number of threads\n"
                   "  --threads N  threads of the Monte Carlo (default: all cores)\n"
                   "  --force      replace an existing file that is not a Pelorix report or table\n"
                   "  --quiet      write no warnings (errors are still written)\n"
                   "  --help       show this help\n"
                   "  --version    show the version\n\n"
                   "Tables of microprobe analyses (.csv, .tsv, .xlsx; one row per spot with a\n"
                   "phase and a sample column, one sheet per mineral, or one row per assemblage\n"
                   "with columns such as SiO2_Amp, SiO2_Gt, SiO2_Plag) are read directly: garnet\n"
                   "and plagioclase are recalculated to mole fractions and paired with each\n"
                   "amphibole of their sample.\n"
                   "  --format text|table     read every INPUT as that kind (default: by extension)\n"
                   "  --sheet NAME            the sheet of a workbook to read\n"
                   "  --sample-column NAME    the header of the sample column\n"
                   "  --phase-column NAME     the header of the phase column\n"
                   "  --pairing mean|all|row  each amphibole with the mean garnet and plagioclase\n"
                   "                          of its sample (default), with every combination,\n"
                   "                          or within a row of a wide table (its default)\n"
                   "  --garnet-ferric none|charge-balance\n"
                   "                          garnet Fe3+ from 8 cations and 12 oxygens, or none\n"
                   "  --save-input FILE       write the converted analyses as a text input (one\n"
                   "                          table INPUT only)\n\n"
                   "An INPUT that is itself a Pelorix report is skipped. A report or table is\n"
                   "written whole or not at all; a run that fails ends its report with a line\n"
                   "\"Run stopped:\" that says why and where.\n\n"
                   "Exit status: 0 when every input gave its report, 1 when any failed, 2 on bad "
                   "usage\nor refused outputs.\n");
}

int Usage(const std::string& what) {
  Emit(stderr, std::string(kProgram) + ": " + what + "\n" + kUsage);
  return 2;
}

// A whole decimal number from min up, or false.
template <typename T>
bool ParseCount(const std::string& text, T min, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && value >= min;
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

// --save-input: the converted analyses of a table as a text input, written
// whole or not at all.
void SaveConvertedInput(const pelorix::TableAnalyses& analyses, const std::string& path) {
  pelorix::TextOutput saved;
  try {
    saved.Replace(path);
    pelorix::WriteTextInput(analyses, saved);
    saved.Close();
  } catch (IoError& e) {
    saved.Abandon();
    e.SetFile(path);
    throw;
  }
}

}  // namespace

int main(int argc, char** argv) {
  OpenStandardDescriptors();
  // A report that outgrows a file-size limit is an error to report, and a
  // closed pipe on standard output is a failed write, not a reason to die.
  std::signal(SIGXFSZ, SIG_IGN);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);

  std::string reportPath, csvPath, saveInputPath;
  bool haveReportPath = false, haveCsv = false, force = false, quiet = false;
  bool haveMonteCarlo = false, haveSeed = false, haveThreads = false;
  pelorix::MonteCarloOptions monteCarlo;
  bool haveSaveInput = false;
  pelorix::InputFormat format = pelorix::InputFormat::kAuto;
  pelorix::TableOptions tableOptions;
  bool seen[6] = {};
  std::vector<std::string> inputs;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--help") {
      PrintHelp();
      return gStreamFailed ? 1 : 0;
    } else if (options && arg == "--version") {
      Emit(stdout, std::string(kProgram) + " " + PELORIX_VERSION + "\n");
      return gStreamFailed ? 1 : 0;
    } else if (options && (arg == "-o" || arg == "--csv")) {
      const bool report = arg == "-o";
      if (report ? haveReportPath : haveCsv) return Usage(arg + " given twice");
      if (i + 1 >= argc) return Usage(arg + " needs a file name");
      const std::string path = argv[++i];
      if (path.empty()) return Usage(arg + " needs a file name, not an empty one");
      (report ? reportPath : csvPath) = path;
      (report ? haveReportPath : haveCsv) = true;
    } else if (options && arg == "--monte-carlo") {
      if (haveMonteCarlo) return Usage(arg + " given twice");
      // Every sample of an analysis is kept for its percentiles: 56 bytes
      // each, so the limit bounds the memory to 560 MB.
      if (i + 1 >= argc || !ParseCount(argv[i + 1], 1L, monteCarlo.samples) ||
          monteCarlo.samples > pelorix::kMaxMonteCarloSamples) {
        return Usage(arg + " needs a number of samples from 1 to " +
                     std::to_string(pelorix::kMaxMonteCarloSamples));
      }
      ++i;
      haveMonteCarlo = true;
    } else if (options && arg == "--seed") {
      if (haveSeed) return Usage(arg + " given twice");
      if (i + 1 >= argc || !ParseCount(argv[i + 1], std::uint64_t{0}, monteCarlo.seed)) {
        return Usage(arg + " needs a whole number from 0 to 18446744073709551615");
      }
      ++i;
      haveSeed = true;
    } else if (options && arg == "--threads") {
      if (haveThreads) return Usage(arg + " given twice");
      if (i + 1 >= argc || !ParseCount(argv[i + 1], 1, monteCarlo.threads)) {
        return Usage(arg + " needs a number of threads, 1 or more");
      }
      ++i;
      haveThreads = true;
    } else if (options && (arg == "--format" || arg == "--sheet" || arg == "--sample-column" ||
                           arg == "--phase-column" || arg == "--pairing" ||
                           arg == "--garnet-ferric" || arg == "--save-input")) {
      static const char* const kOnce[] = {"--format", "--sheet", "--sample-column",
                                          "--phase-column", "--pairing", "--garnet-ferric"};
      for (int k = 0; k < 6; ++k) {
        if (arg == kOnce[k]) {
          if (seen[k]) return Usage(arg + " given twice");
          seen[k] = true;
        }
      }
      if (i + 1 >= argc) return Usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--format") {
        if (value == "text") format = pelorix::InputFormat::kText;
        else if (value == "table") format = pelorix::InputFormat::kTable;
        else return Usage("--format takes text or table, not " + value);
      } else if (arg == "--sheet") {
        tableOptions.sheet = value;
      } else if (arg == "--sample-column") {
        tableOptions.sampleColumn = value;
      } else if (arg == "--phase-column") {
        tableOptions.phaseColumn = value;
      } else if (arg == "--pairing") {
        if (value == "mean") tableOptions.pairing = pelorix::Pairing::kMean;
        else if (value == "all") tableOptions.pairing = pelorix::Pairing::kAll;
        else if (value == "row") tableOptions.pairing = pelorix::Pairing::kRow;
        else return Usage("--pairing takes mean, all or row, not " + value);
      } else if (arg == "--garnet-ferric") {
        if (value == "none") tableOptions.garnetFerric = pelorix::GarnetFerric::kNone;
        else if (value == "charge-balance") tableOptions.garnetFerric = pelorix::GarnetFerric::kChargeBalance;
        else return Usage("--garnet-ferric takes none or charge-balance, not " + value);
      } else {
        if (haveSaveInput) return Usage(arg + " given twice");
        if (value.empty()) return Usage(arg + " needs a file name, not an empty one");
        saveInputPath = value;
        haveSaveInput = true;
      }
    } else if (options && arg == "--force") {
      force = true;
    } else if (options && arg == "--quiet") {
      quiet = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else {
      inputs.push_back(arg);
    }
  }
  if (inputs.empty()) return Usage("no input file given");
  if (haveReportPath && inputs.size() != 1) return Usage("-o takes one input only");
  if (haveMonteCarlo && !haveCsv) {
    return Usage("--monte-carlo needs --csv TABLE: its results go to the table");
  }
  if ((haveSeed || haveThreads) && !haveMonteCarlo) {
    return Usage(std::string(haveSeed ? "--seed" : "--threads") + " needs --monte-carlo");
  }
  if (haveSaveInput && (inputs.size() != 1 || !pelorix::IsTableInput(inputs[0], format))) {
    return Usage("--save-input takes one table input only");
  }

  auto warn = [&](const std::string& where, const std::string& text) {
    if (!quiet) Emit(stderr, std::string(kProgram) + ": " + where + ": warning: " + text + "\n");
  };

  // Every output path, worked out and checked before anything is written.
  std::vector<Job> jobs;
  for (const std::string& input : inputs) {
    if (pelorix::IsPelorixReport(input)) {
      warn(input, "skipped: it is a Pelorix report, not a file of analyses");
      continue;
    }
    jobs.push_back({input, haveReportPath ? reportPath : pelorix::DeriveReportFileName(input)});
  }
  // An input skipped as a report may be replaced by a new report.
  pelorix::OutputPlan plan;
  plan.force = force;
  for (const Job& job : jobs) plan.inputs.push_back(job.input);
  for (const Job& job : jobs) plan.outputs.push_back({job.report, "the report of " + job.input});
  if (haveCsv) plan.outputs.push_back({csvPath, "the table"});
  if (haveSaveInput && !jobs.empty()) {
    plan.outputs.push_back({saveInputPath, "the converted analyses of " + jobs[0].input});
  }
  const std::vector<pelorix::OutputRefusal> refusals = pelorix::OutputRefusals(plan);
  if (!refusals.empty()) {
    std::string text;
    for (const pelorix::OutputRefusal& r : refusals) text += std::string(kProgram) + ": " + r.text + "\n";
    Emit(stderr, text + std::string(kProgram) + ": nothing was written\n");
    return 2;
  }

  auto error = [](const IoError& e, const std::string& file) {
    Emit(stderr, std::string(kProgram) + ": " + pelorix::LocatedMessage(e, file) + "\n");
  };
  bool failed = false;
  pelorix::ResultsTableWriter table;
  if (haveCsv) {
    try {
      table.Open(csvPath, haveMonteCarlo);
    } catch (const IoError& e) {
      error(e, csvPath);
      return 1;
    }
  }

  // Warnings go to standard error, one line each, not as the window
  // program's text.
  const pelorix::RunOptions runOptions;
  pelorix::InputOptions inputOptions;
  inputOptions.format = format;
  inputOptions.table = tableOptions;
  for (const Job& job : jobs) {
    const pelorix::NoticeReceiver notices = [&](const pelorix::Notice& n) {
      std::string where = job.input;
      if (n.line > 0) {
        where += ':';
        where += std::to_string(n.line);
      }
      if (n.Info()) {
        if (!quiet) Emit(stderr, std::string(kProgram) + ": " + where + ": " + n.text + "\n");
      } else {
        warn(where, n.text);
      }
    };
    const pelorix::RecordReceiver records = [&](const pelorix::AnalysisRecord& record) {
      if (!table.IsOpen() || table.Failure() != nullptr) return;
      bool written;
      if (haveMonteCarlo) {
        // The Monte Carlo streams of an analysis follow from its row in the
        // table.
        const pelorix::MonteCarloResult mc = pelorix::RunMonteCarlo(
            record.result, monteCarlo, static_cast<std::uint64_t>(table.Rows()));
        written = table.Add(record, &mc);
      } else {
        written = table.Add(record);
      }
      if (!written) {
        // The table failed, not the run: said once, under the table's name.
        error(*table.Failure(), csvPath);
        failed = true;
      }
    };
    try {
      const std::unique_ptr<pelorix::AnalysisSource> source =
          pelorix::OpenInput(job.input, inputOptions, notices);
      if (haveSaveInput) {
        const auto* tableSource = dynamic_cast<const pelorix::TableSource*>(source.get());
        if (tableSource != nullptr) SaveConvertedInput(tableSource->Analyses(), saveInputPath);
      }
      pelorix::RunSource(*source, job.report, runOptions, records, notices);
    } catch (const IoError& e) {
      error(e, job.input);
      failed = true;
    }
  }
  if (table.IsOpen()) {
    try {
      table.Close();
    } catch (const IoError& e) {
      error(e, csvPath);
      failed = true;
    }
    if (table.Failure() != nullptr) failed = true;
  }
  return failed || gStreamFailed ? 1 : 0;
}
