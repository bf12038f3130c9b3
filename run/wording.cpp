/*
 * Builds the message texts of a run in two forms. The batch form puts the input's name as given,
 * and the line if there is one, before the text; the window form shortens a path to its name part,
 * and its notices name only the line. The two skip messages share one phrase, so they cannot drift
 * apart.
 */
#include "run/wording.h"

#include "report/text.h"
#include "run/output_check.h"
#include "run/textfile.h"

namespace pelorix {

namespace {

// What an input that is a report is, after its name or "it".
constexpr const char* kReportNotAnalyses = "is a Pelorix report, not a file of analyses";

}  // namespace

std::string BatchNoticeText(const std::string& input, const Notice& notice) {
  const std::string where =
      notice.line > 0 ? input + ":" + std::to_string(notice.line) : input;
  // Information goes without the word "warning"; all other notices take the form of
  // BatchWarningText.
  return notice.Info() ? where + ": " + notice.text : BatchWarningText(where, notice.text);
}

std::string WindowNoticeText(const Notice& notice) {
  const std::string line =
      notice.line > 0 ? "Line " + std::to_string(notice.line) + ": " : std::string();
  return line + Printable(notice.text);
}

std::string BatchWarningText(const std::string& where, const std::string& text) {
  return where + ": warning: " + text;
}

std::string BatchErrorText(const IoError& error, const std::string& file) {
  return LocatedMessage(error, file);
}

std::string WindowErrorText(const IoError& error, const std::string& file) {
  const std::string& named = error.file().empty() ? file : error.file();
  // With no name in the error or in file, the description stands alone, without a leading colon.
  return (named.empty() ? std::string() : FileNamePart(named) + ": ") + error.Describe();
}

bool SkippedAsReport(const std::string& input) { return IsPelorixReport(input); }

std::string BatchSkippedText(const std::string& input) {
  return BatchWarningText(input, std::string("skipped: it ") + kReportNotAnalyses);
}

std::string WindowSkippedText(const std::string& input) {
  return FileNamePart(input) + " " + kReportNotAnalyses + ".";
}

}  // namespace pelorix
