#include "run/output_check.h"

#include <sys/stat.h>

#include <fstream>

#include "report/csv.h"
#include "report/formulas.h"
#include "report/report.h"
#include "report/sample_csv.h"
#include "run/textfile.h"

namespace pelorix {

namespace {

// The first line of a regular file (at most limit bytes), without its line
// end; empty when it cannot be read. A pipe is never read here: what this
// took from it would be missing from the run that reads it.
std::string FirstLine(const std::string& path, std::size_t limit) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  std::ifstream in(path, std::ios::binary);
  std::string line;
  char c;
  while (line.size() < limit && in.get(c) && c != '\n' && c != '\r') line.push_back(c);
  return line;
}

}  // namespace

bool IsPelorixReport(const std::string& path) {
  return FirstLine(path, 200) == kBannerFirstLine;
}

bool IsResultsTable(const std::string& path) {
  // The header is longer than a report's banner line: read enough of it.
  const std::string first = FirstLine(path, 4096);
  const std::string last = ",intersection_TP_corr";
  std::string header = CsvHeader();
  header.erase(header.find(last) + last.size());
  return first.rfind(header, 0) == 0;
}

bool IsFormulasTable(const std::string& path) {
  const std::string first = FirstLine(path, 4096);
  return first.rfind(kFormulasHeaderStart, 0) == 0;
}

bool IsSampleTable(const std::string& path) {
  const std::string first = FirstLine(path, 4096);
  std::string header = SampleCsvHeader();
  header.erase(header.find("\r\n"));
  return first.rfind(header, 0) == 0;
}

bool MayReplace(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) return true;
  return IsPelorixReport(path) || IsResultsTable(path) || IsFormulasTable(path) ||
         IsSampleTable(path);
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
