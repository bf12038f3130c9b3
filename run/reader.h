// The reader of the input file of analyses: a header of eleven oxide names,
// then per analysis a label line and fifteen numbers, and an end line that
// begins with "*".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "calc/oxides.h"
#include "calc/vector20.h"
#include "run/source.h"
#include "run/textfile.h"

namespace pelorix {

// What the reader of one text input holds between its steps: the file, the
// header's map of columns and where the reading stands.
struct TextReader {
  TextInput File;
  std::string HeaderName;           // at most 5 characters
  Array20<std::int32_t> ColumnMap;  // oxide position of input column 1..11; kNoOxide for a
                                    // name that matches none (its values are read and dropped)
  std::string HeaderNames[12];      // the names as read, 1..11
  bool HeaderLeftover = false;      // the header's last line goes on after its 11th name
  bool EndOfInput = false;
  long AnalysisCount = 0;           // analyses read
};

// ColumnMap's value for a header name that matches no oxide.
constexpr int kNoOxide = 0;

// One header name: at most 5 characters; the separator behind it is consumed.
std::string ReadHeaderName(TextInput& in);

// Puts blanks in front until the name has 5 characters, right-aligned.
void RightJustifyName(std::string& name);

// 1..11 for an oxide name (exact, case-sensitive), kNoOxide for anything else.
int MatchOxideName(std::string& name, const OxideTableType& table);

// Reads exactly eleven names into ColumnMap[1..11] (and HeaderNames), after
// a UTF-8 byte-order mark if the file starts with one.
void ReadHeader(TextReader& reader);

// What is wrong with the header just read, as one sentence: names that match
// no oxide, oxides named twice, oxides left out (which read as 0). Empty for
// a header that names each oxide once.
std::string HeaderProblems(const TextReader& reader);

// Reads a label line and, unless it ends the input, the fifteen numbers into
// analysis; the label's line goes to line. At the end line EndOfInput is set.
void ReadAnalysis(TextReader& reader, AnalysisInput& analysis, long& line);

// One number: white space (line ends included) skipped, then a field of at
// most 255 characters. Raises "Invalid input" (106) when the field is not a
// number or when nothing at all is left to read.
double ReadNumber(TextInput& in);

// Converts a number field; false when the text is not a decimal number or
// one of the words Inf and Nan (any case, optional sign).
bool ParseNumber(std::string_view text, double& value);

// A text input of analyses as a source: the header is read at Start (its
// problems are a notice at line 1), then one analysis a call until the end
// line.
class TextSource : public AnalysisSource {
 public:
  // Opens path (a regular file or a pipe); raises when it cannot be read.
  explicit TextSource(const std::string& path);
  // The same over bytes in memory, named name.
  TextSource(std::string name, std::string_view bytes);

  const std::string& Name() const override { return name_; }
  void Start(const NoticeReceiver& notices) override;
  bool Next(SourceAnalysis& next) override;
  void Finish() override { reader_.File.Close(); }
  void Abandon() noexcept override { reader_.File.CloseQuietly(); }
  void SetCancel(const std::atomic<bool>* cancel) override { reader_.File.SetCancel(cancel); }
  long long BytesRead() const override { return reader_.File.BytesRead(); }
  long long Size() const override { return reader_.File.Size(); }

  const TextReader& Reader() const { return reader_; }

 private:
  std::string name_;
  TextReader reader_;
};

}  // namespace pelorix
