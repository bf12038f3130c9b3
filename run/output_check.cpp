/*
 * Recognizes an output by its content, never by its file name, to decide whether a path may be
 * written over. Most kinds are told by their first line, compared with the same constants and
 * header functions the reports and tables come from; converted analyses are read and written again
 * in memory instead. PelorixOutputKind tries the tests in turn, and MayReplace turns its answer
 * into a yes or no. Nothing is kept between calls: each test looks at the path afresh.
 */
#include "run/output_check.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "report/csv.h"
#include "report/formulas.h"
#include "report/report.h"
#include "report/sample_csv.h"
#include "calc/oxides.h"
#include "run/input.h"
#include "run/methods.h"
#include "run/run.h"
#include "run/table_input.h"
#include "run/textfile.h"

namespace pelorix {

namespace {

// The first line of a regular file (at most limit bytes), without its line
// end; empty when it cannot be read. A pipe is never read here: what this
// took from it would be missing from the run that reads it.
std::string FirstLine(const std::string& path, std::size_t limit) {
  struct stat st;
  // stat follows symbolic links, so a link to a regular file is read like the file itself. The
  // check comes before the open because opening a pipe could already block.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string line;
  char c;
  while (line.size() < limit && in.get(c) && c != '\n' && c != '\r') line.push_back(c);
  return line;
}

// The bytes of a regular file.
std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

bool IsPelorixReport(const std::string& path) {
  return FirstLine(path, 200) == kBannerFirstLine;
}

bool IsResultsTable(const std::string& path) {
  // The header is longer than a report's banner line: read enough of it.
  const std::string first = FirstLine(path, 4096);
  // Position 0 is the only one rfind may try here, so this is a prefix test: columns appended
  // after the known ones still match.
  return first.rfind(CsvHeaderStart(), 0) == 0;
}

bool IsFormulasTable(const std::string& path) {
  const std::string first = FirstLine(path, 4096);
  return first.rfind(FormulasHeaderStart(), 0) == 0;
}

bool IsSampleTable(const std::string& path) {
  const std::string first = FirstLine(path, 4096);
  std::string header = SampleCsvHeader();
  // Only the header line is compared, as FirstLine stops before the line end. The header must
  // contain "\r\n": without it find gives npos and erase throws.
  header.erase(header.find("\r\n"));
  return first.rfind(header, 0) == 0;
}

bool IsMethodsText(const std::string& path) {
  return FirstLine(path, 200) == kMethodsFirstLine;
}

bool IsConvertedInput(const std::string& path) {
  // The cheap test comes first: only a file with exactly this header line is parsed in full.
  if (FirstLine(path, 4096) != OxideHeaderLine()) return false;
  try {
    InputOptions text;
    text.format = InputFormat::kText;
    const std::unique_ptr<AnalysisSource> source = OpenInput(path, text, {});
    std::string written = TextInputHeader();
    ReadSource(*source, [&written](const SourceAnalysis& a) {
      AppendTextInputAnalysis(written, a.input);
    });
    written += kTextInputEnd;
    // A single changed byte, such as an added space or another line end, makes the file count as
    // the user's own.
    return ReadWholeFile(path) == written;
  } catch (const IoError&) {
    return false;
  }
}

std::optional<OutputKind> PelorixOutputKind(const std::string& path, bool converted) {
  if (IsPelorixReport(path)) return OutputKind::kReport;
  if (IsResultsTable(path)) return OutputKind::kResultsTable;
  if (IsFormulasTable(path)) return OutputKind::kFormulasTable;
  if (IsSampleTable(path)) return OutputKind::kSampleTable;
  if (IsMethodsText(path)) return OutputKind::kMethodsText;
  // Last, because it may read the whole file.
  if (converted && IsConvertedInput(path)) return OutputKind::kConvertedInput;
  return std::nullopt;
}

std::string OutputKindName(OutputKind kind, bool pelorix) {
  const std::string a = pelorix ? "a Pelorix " : "a ";
  switch (kind) {
    case OutputKind::kAny: return pelorix ? "a Pelorix output" : "an output";
    case OutputKind::kReport: return a + "report";
    case OutputKind::kResultsTable: return a + "results table";
    case OutputKind::kFormulasTable: return a + "formulas table";
    case OutputKind::kSampleTable: return a + "sample table";
    case OutputKind::kConvertedInput:
      return pelorix ? "Pelorix's converted analyses" : "converted analyses";
    case OutputKind::kMethodsText: return a + "methods text";
  }
  return "an output";
}

bool MayReplace(const std::string& path, OutputKind kind) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
  // Converted analyses are looked for only when they are what will be written. For kAny they stay
  // unrecognized, so a file of them is not replaced: it is still an input.
  const std::optional<OutputKind> held = PelorixOutputKind(path, kind == OutputKind::kConvertedInput);
  return held && (kind == OutputKind::kAny || *held == kind);
}

bool IsRegularOrNew(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat x, y;
  const bool hasA = ::stat(a.c_str(), &x) == 0, hasB = ::stat(b.c_str(), &y) == 0;
  if (hasA && hasB) return x.st_dev == y.st_dev && x.st_ino == y.st_ino;
  return ResolvedPath(a) == ResolvedPath(b);
}

}  // namespace pelorix
