// What the first bytes of a file say it holds: text, 8-bit or UTF-16, or a
// kind of file that is no text at all (an image, a document, an archive, an
// old Office file, binary data). Inputs are told by these bytes when they are
// opened, so that a file of another kind is refused by its name before
// anything is read from it or written for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pelorix {

// How many of a file's first bytes its kind is told from.
constexpr std::size_t kFileStartBytes = 4096;

enum class TextCoding { kBytes, kUtf16LittleEndian, kUtf16BigEndian };

struct FileStart {
  TextCoding coding = TextCoding::kBytes;
  std::size_t markBytes = 0;  // a UTF-16 byte-order mark's 2 bytes, or 0
  // What a file that is no text is ("a PNG image", "binary data"); empty for
  // text.
  std::string what;
  // What to do with it, where there is something ("save it as .xlsx or
  // .csv"); may be empty.
  std::string advice;
  bool zip = false;  // a ZIP container (an .xlsx workbook is one)

  bool IsText() const { return what.empty(); }
};

// The kind of a file from head, its first kFileStartBytes bytes (all of a
// shorter file); name, the file's name, tells old Office files apart.
// UTF-16 is told by its byte-order mark (FF FE little-endian, FE FF
// big-endian) or, without one, by the zero byte beside each of its first
// characters. Binary data: fewer than three in four bytes are printable
// ASCII, white space or UTF-8 characters.
FileStart RecogniseFileStart(std::string_view head, std::string_view name);

// The reason a file that is no text is refused: "it is a PNG image, not a
// file of analyses", "it is an old binary Excel .xls: save it as .xlsx or
// .csv", "it is a ZIP file that is not a workbook". notWhat names what was
// expected instead ("a file of analyses", "a workbook").
std::string NotTextDetail(const FileStart& kind, std::string_view notWhat);

// The first kFileStartBytes bytes of the file at path; empty when it cannot
// be read.
std::string ReadFileStart(const std::string& path);

}  // namespace pelorix
