// pelorix-batch: runs the calculation on input files of analyses and writes
// each report beside its input, as the window program does.
//
// Nothing is lost: every output path is worked out and checked before
// anything is written (an output is never an input, two outputs never share
// a file, a file that is not a Pelorix report or table is not replaced unless
// --force), and reports and tables are written aside and renamed into place.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "calc/analysis.h"
#include "report/csv.h"
#include "report/report.h"
#include "report/warning_text.h"
#include "run/reader.h"
#include "run/run.h"

namespace {

using pelorix::IoError;

constexpr const char* kProgram = "pelorix-batch";
constexpr const char* kUsage =
    "usage: pelorix-batch [-o REPORT] [--csv TABLE] [--force] [--quiet] INPUT...\n";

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
                   "  --force      replace an existing file that is not a Pelorix report or table\n"
                   "  --quiet      write no warnings (errors are still written)\n"
                   "  --help       show this help\n"
                   "  --version    show the version\n\n"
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

std::string ErrorText(const IoError& e, const std::string& input) {
  return pelorix::LocatedMessage(e, input);
}

// The first line of a file (at most 1024 bytes, more than the results
// table's header), without its line end; empty when it cannot be read.
std::string FirstLine(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  char c;
  while (line.size() < 1024 && in.get(c) && c != '\n' && c != '\r') line.push_back(c);
  return line;
}

bool IsReport(const std::string& path) { return FirstLine(path) == pelorix::kBannerFirstLine; }

bool IsResultsTable(const std::string& path) {
  std::string header = pelorix::CsvHeader();
  header.erase(header.find_first_of("\r\n"));
  return FirstLine(path) == header;
}

// A path made absolute and with its folder's links resolved, for comparing
// paths of files that may not exist yet.
std::string Normalised(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(folder.c_str(), resolved) == nullptr) return path;
  return std::string(resolved) + "/" + name;
}

struct FileId {
  bool exists = false;
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
};

FileId Identify(const std::string& path) {
  FileId id;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.regular = S_ISREG(st.st_mode);
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
  }
  return id;
}

bool SameFile(const std::string& a, const std::string& b) {
  const FileId x = Identify(a), y = Identify(b);
  if (x.exists && y.exists) return x.dev == y.dev && x.ino == y.ino;
  return Normalised(a) == Normalised(b);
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

  std::string reportPath, csvPath;
  bool haveReportPath = false, haveCsv = false, force = false, quiet = false;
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

  auto warn = [&](const std::string& where, const std::string& text) {
    if (!quiet) Emit(stderr, std::string(kProgram) + ": " + where + ": warning: " + text + "\n");
  };

  // Every output path, worked out before anything is written.
  std::vector<Job> jobs;
  for (const std::string& input : inputs) {
    if (IsReport(input)) {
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

  std::vector<std::string> refusals;
  for (std::size_t k = 0; k < outputs.size(); ++k) {
    const std::string& path = outputs[k].path;
    const std::string& kind = outputs[k].kind;
    // An input skipped as a report may be replaced by a new report.
    for (const Job& job : jobs) {
      if (SameFile(path, job.input)) {
        refusals.push_back(path + " would be both the input " + job.input + " and " + kind);
      }
    }
    const FileId id = Identify(path);
    for (std::size_t l = k + 1; l < outputs.size(); ++l) {
      if ((id.regular || !id.exists) && SameFile(path, outputs[l].path)) {
        refusals.push_back(path + " would hold both " + kind + " and " + outputs[l].kind);
      }
    }
    if (!force && id.exists && id.regular && id.size > 0 && !IsReport(path) &&
        !IsResultsTable(path)) {
      bool isInput = false;
      for (const Job& job : jobs) isInput = isInput || SameFile(path, job.input);
      if (!isInput) {
        refusals.push_back(path + " (" + kind +
                           ") exists and is not a Pelorix report or results table; "
                           "--force replaces it");
      }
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
      table.Write(pelorix::CsvHeader());
    } catch (const IoError& e) {
      Emit(stderr, std::string(kProgram) + ": " + ErrorText(e, csvPath) + "\n");
      return 1;
    }
  }

  const std::string* currentInput = nullptr;
  bool tableFailed = false;
  std::string row;
  const pelorix::AnalysisReceiver receiver = [&](const pelorix::AnalysisResult& r, long line) {
    if (r.Warned() && !quiet) {
      warn(*currentInput + ":" + std::to_string(line), pelorix::SiteWarningNotice(r));
    }
    if (haveCsv && !tableFailed) {
      row.clear();
      pelorix::AppendCsvRow(row, *currentInput, pelorix::Summarize(r));
      try {
        table.Write(row);
      } catch (const IoError& e) {
        // The table failed, not the run: say so once, under the table's name.
        Emit(stderr, std::string(kProgram) + ": " + ErrorText(e, csvPath) + "\n");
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
    warn(where, n.text);
  };

  for (const Job& job : jobs) {
    currentInput = &job.input;
    try {
      pelorix::RunFiles(state, job.input, job.report, receiver, notices);
    } catch (const IoError& e) {
      Emit(stderr, std::string(kProgram) + ": " + ErrorText(e, job.input) + "\n");
      failed = true;
    }
  }
  if (table.IsOpen()) {
    try {
      table.Close();
    } catch (const IoError& e) {
      if (!tableFailed) Emit(stderr, std::string(kProgram) + ": " + ErrorText(e, csvPath) + "\n");
      failed = true;
    }
  }
  return failed || gStreamFailed ? 1 : 0;
}
