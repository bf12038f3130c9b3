/*
 * Turns a text input into analyses, taking its characters one at a time from a TextInput.
 * TextSource drives the reading: Start reads the header into ColumnMap, then each Next reads a
 * label and fifteen numbers and places the oxide values through that map. The order matters, since
 * the header decides where the first label begins and resets the count and the end flag. A field
 * that is no number raises an IoError with its place, to which ReadAnalysis adds the label.
 */
#include "run/reader.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include <locale.h>

#include "report/decimal.h"
#include "report/text.h"
#include "run/io_error.h"

namespace pelorix {

namespace {

constexpr int kEndOfFileChar = 26;  // what a character read gives at the end
constexpr std::size_t kHeaderNameLength = 5;
constexpr std::size_t kLabelLength = 70;
constexpr std::size_t kNumberFieldLength = 255;

int ReadChar(TextInput& in) {
  int c = in.Get();
  return c < 0 ? kEndOfFileChar : c;
}

// True when the next character is a carriage return or a line feed, or when
// nothing is left.
bool AtLineEnd(TextInput& in) {
  int c = in.Peek();
  return c < 0 || c == '\r' || c == '\n';
}

// Skips the rest of the current line and its line end (LF, CR or CR LF).
void SkipRestOfLine(TextInput& in) {
  int c;
  while ((c = in.Peek()) >= 0 && c != '\r' && c != '\n') in.Get();
  // CR LF is taken as one line end; an LF left behind would be read as an empty label line.
  if (c == '\r') {
    in.Get();
    if (in.Peek() == '\n') in.Get();
  } else if (c == '\n') {
    in.Get();
  }
}

bool IsSeparator(int c) { return c == ' ' || c == ','; }

// The second text must already be lower case. Only ASCII letters are folded, so the locale has no
// influence.
bool EqualsNoCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Converts validated decimal text (no leading "+") with correct rounding;
// overflow gives an infinity and underflow a subnormal or zero.
double ConvertDecimal(std::string_view text) {
#ifdef PELORIX_OWN_NUMBER_CONVERSION
  double value = 0;
  ParseDecimal(text, value);
  return value;
#else
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc() && end == text.data() + text.size()) return value;
  // Reached when from_chars reports a value out of range, which leaves no usable result; strtod_l
  // then gives the infinity or the tiny value. The "C" locale keeps the point as decimal separator
  // whatever the process has set, and the copy supplies the terminating null that a string_view
  // lacks.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  std::string copy(text);
  return strtod_l(copy.c_str(), nullptr, cLocale);
#endif
}

}  // namespace

// Checks the whole form before converting: digits with an optional point, an optional exponent,
// and nothing behind. So "5." and ".5" pass, while ".", "1e", "0x10" and an empty text fail. On
// failure value is left untouched.
bool ParseNumber(std::string_view text, double& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // The sign is kept apart because from_chars accepts no leading plus; applying it after the
  // conversion also keeps "-0" a negative zero.
  std::string_view body = text.substr(i);
  if (EqualsNoCase(body, "inf")) {
    value = negative ? -std::numeric_limits<double>::infinity()
                     : std::numeric_limits<double>::infinity();
    return true;
  }
  if (EqualsNoCase(body, "nan")) {
    value = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  std::size_t j = 0;
  std::size_t mantissaDigits = 0;
  while (j < body.size() && IsDigit(body[j])) ++j, ++mantissaDigits;
  if (j < body.size() && body[j] == '.') {
    ++j;
    while (j < body.size() && IsDigit(body[j])) ++j, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return false;
  if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
    ++j;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    std::size_t exponentDigits = 0;
    while (j < body.size() && IsDigit(body[j])) ++j, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (j != body.size()) return false;
  double magnitude = ConvertDecimal(body);
  value = negative ? -magnitude : magnitude;
  return true;
}

// Works with one character in hand and a look at the next. The end-of-input character is no
// separator, so skipping leading separators stops even when nothing is left.
std::string ReadHeaderName(TextInput& in) {
  int ch = ' ';
  std::string buffer;
  bool lineEnd = false;
  while (IsSeparator(ch)) ch = ReadChar(in);
  do {
    // Tested before the character in hand is stored, so the last character of a name that ends its
    // line is still kept.
    if (AtLineEnd(in)) lineEnd = true;
    // Only the first 5 characters are kept; the rest is read and dropped.
    if (ch != '"' && buffer.size() < kHeaderNameLength) buffer.push_back(static_cast<char>(ch));
    if (!lineEnd) ch = ReadChar(in);
  } while (!IsSeparator(ch) && !lineEnd);
  // Covers a single separator before the line end: after "K2O," the reader moves on to the next
  // line.
  if (AtLineEnd(in)) lineEnd = true;
  if (lineEnd) SkipRestOfLine(in);
  return buffer;
}

// Expects at most 5 characters, as ReadHeaderName gives. "FeO" gets two blanks in front. The limit
// on turns ends the rotation for an all-blank name, which would otherwise go on forever.
void RightJustifyName(std::string& name) {
  while (name.size() < kHeaderNameLength) name.insert(name.begin(), ' ');
  // Trailing blanks move to the front: the non-blank characters end in place 5.
  for (std::size_t turns = 0; turns < kHeaderNameLength && name[4] == ' '; ++turns) {
    name.pop_back();
    name.insert(name.begin(), ' ');
  }
}

// Pads the caller's string in place. The comparison is exact, so the table's names have to be
// right-aligned to 5 characters as well.
int MatchOxideName(std::string& name, const OxideTableType& table) {
  RightJustifyName(name);
  for (int i = 1; i <= kOxideCount; ++i) {
    if (name == table[i].name) return i;
  }
  return kNoOxide;
}

void ReadHeader(TextReader& reader) {
  // A UTF-8 byte-order mark, as spreadsheets and some editors write it, is
  // not part of the first name.
  reader.File.SkipByteOrderMark();
  // The names may spread over several lines, since ReadHeaderName consumes a line end directly
  // behind a name.
  for (int i = 1; i <= kOxideCount; ++i) {
    reader.HeaderName = ReadHeaderName(reader.File);
    // Stored before the padding, so that a notice quotes the name as it was read.
    reader.HeaderNames[i] = reader.HeaderName;
    RightJustifyName(reader.HeaderName);
    reader.ColumnMap[i] = MatchOxideName(reader.HeaderName, OxideTable());
  }
  // Unless the header's last line ended after its eleventh name, the rest of
  // that line is read as the first label.
  reader.HeaderLeftover = reader.File.Column() != 1;
  reader.AnalysisCount = 0;
  reader.EndOfInput = false;
}

// Counts the columns that map to each oxide: none means left out, more than one means named twice.
// One misspelling gives two parts: "sio2" for SiO2 is reported as unmatched, and SiO2 as left out.
std::string HeaderProblems(const TextReader& reader) {
  std::vector<std::string> unmatched;
  int named[kOxideCount + 1] = {};
  for (int i = 1; i <= kOxideCount; ++i) {
    if (reader.ColumnMap[i] == kNoOxide) {
      unmatched.push_back(Quoted(reader.HeaderNames[i]));
    } else {
      ++named[reader.ColumnMap[i]];
    }
  }
  std::string twice, missing;
  int missingCount = 0;
  for (int k = 1; k <= kOxideCount; ++k) {
    if (named[k] > 1) twice += (twice.empty() ? "" : ", ") + OxideName(k);
    if (named[k] == 0) {
      missing += (missing.empty() ? "" : ", ") + OxideName(k);
      ++missingCount;
    }
  }
  std::vector<std::string> parts;
  if (!unmatched.empty()) {
    std::string names;
    for (const std::string& n : unmatched) names += (names.empty() ? "" : ", ") + n;
    parts.push_back("header name" + std::string(unmatched.size() > 1 ? "s " : " ") + names +
                    (unmatched.size() > 1 ? " match" : " matches") +
                    " no oxide (names are case-sensitive: SiO2 TiO2 Al2O3 Cr2O3 Fe2O3 FeO "
                    "MnO MgO CaO Na2O K2O)");
  }
  if (!twice.empty()) parts.push_back(twice + " named twice (the later column counts)");
  if (!missing.empty()) {
    parts.push_back("the header leaves out " + missing +
                    (missingCount > 1 ? ", which read" : ", which reads") +
                    " as 0 in every analysis");
  }
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : "; ") + p;
  return text;
}

double ReadNumber(TextInput& in) {
  if (in.AtEnd()) {
    throw MakeIoError(kInvalidInput)
        .SetPlace(in.Line(), in.Column())
        .SetDetail("the file ends before the analysis' fifteen numbers (is the end line "
                   "beginning with \"*\" missing?)");
  }
  // Every character up to the blank counts as white space, tabs and line ends included, so the
  // numbers of an analysis may be spread over lines freely.
  int c;
  while ((c = in.Peek()) >= 0 && c <= ' ') in.Get();
  if (c < 0) return 0;  // only white space was left
  // Taken before the field is read, so that an error points to its first character.
  const long line = in.Line(), column = in.Column();
  char field[kNumberFieldLength];
  std::size_t len = 0;
  // Unlike in the header, a comma does not end a field: "1,5" arrives whole, fails to parse and
  // gets the hint about the decimal point.
  while (len < kNumberFieldLength && (c = in.Peek()) > ' ') {
    field[len++] = static_cast<char>(c);
    in.Get();
  }
  double value = 0;
  if (!ParseNumber(std::string_view(field, len), value)) {
    const std::string_view text(field, len);
    std::string detail = Quoted(text.substr(0, 40));
    if (len > 40) detail.insert(detail.size() - 1, "...");
    detail += " is not a number";
    if (text.find(',') != std::string_view::npos) {
      detail += " (use a point as the decimal separator)";
    }
    throw MakeIoError(kInvalidInput).SetPlace(line, column).SetDetail(detail);
  }
  return value;
}

void ReadAnalysis(TextReader& reader, AnalysisInput& analysis, long& line) {
  TextInput& in = reader.File;
  std::string& label = analysis.label;
  label.clear();
  line = in.Line();
  int c;
  // Leading blanks count towards the 70 characters, as they are removed only afterwards; the rest
  // of a longer label is dropped with its line.
  while (label.size() < kLabelLength && (c = in.Peek()) >= 0 && c != '\r' && c != '\n') {
    label.push_back(static_cast<char>(c));
    in.Get();
  }
  SkipRestOfLine(in);
  std::size_t blanks = 0;
  while (blanks < label.size() && label[blanks] == ' ') ++blanks;
  label.erase(0, blanks);

  // Tested after the leading blanks are gone, so an indented "*" ends the input too. If the input
  // stops without an end line, the label is empty and the first ReadNumber raises.
  reader.EndOfInput = !label.empty() && label[0] == '*';
  if (reader.EndOfInput) return;

  // An oxide that the header does not name reads as 0 in every analysis;
  // with two columns naming one oxide, the later column's value stays; the
  // value of a column that names no oxide is read and dropped.
  analysis.oxides = Vector20{};
  try {
    // Values come in column order and are stored by oxide: if the first column is FeO, the first
    // number goes to FeO's position.
    for (int i = 1; i <= kOxideCount; ++i) {
      const double value = ReadNumber(in);
      const int oxide = reader.ColumnMap[i];
      if (oxide != kNoOxide) analysis.oxides[oxide] = value;
    }
    for (int j = 1; j <= 4; ++j) analysis.minerals[j] = ReadNumber(in);
  } catch (IoError& e) {
    // ReadNumber knows the place but not the analysis, so the label is added as the error passes
    // through.
    e.SetAnalysis(label);
    if (reader.AnalysisCount == 0 && reader.HeaderLeftover) {
      e.SetDetail(e.detail() + "; the first label was read from the header's line: the "
                               "header may hold more than eleven names (a Total column, say)");
    }
    throw;
  }
  // Counted only once all fifteen numbers are in, so a count of 0 in the handler above means that
  // the first analysis failed.
  ++reader.AnalysisCount;
  // Whatever follows the fifteenth number on its line is dropped, which leaves the reader at the
  // next label.
  SkipRestOfLine(in);
}

TextSource::TextSource(const std::string& path) : name_(path) { reader_.File.Open(path); }

TextSource::TextSource(std::string name, std::string_view bytes) : name_(std::move(name)) {
  reader_.File.OpenMemory(bytes);
}

// Must run before Next, which needs the column map. Header problems are only told as a notice; the
// analyses are still read.
void TextSource::Start(const NoticeReceiver& notices) {
  ReadHeader(reader_);
  if (notices) {
    const std::string problems = HeaderProblems(reader_);
    if (!problems.empty()) notices(Notice{1, problems});
  }
}

// When this returns false, next holds the end line as its label and is no analysis. A malformed
// analysis raises instead.
bool TextSource::Next(SourceAnalysis& next) {
  next.fromTable = false;
  ReadAnalysis(reader_, next.input, next.line);
  return !reader_.EndOfInput;
}

}  // namespace pelorix
