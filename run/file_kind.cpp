#include "run/file_kind.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pelorix {

namespace {

bool StartsWith(std::string_view head, std::string_view magic) {
  return head.substr(0, magic.size()) == magic;
}

bool EndsWith(std::string_view name, std::string_view end) {
  if (name.size() < end.size()) return false;
  for (std::size_t k = 0; k < end.size(); ++k) {
    char c = name[name.size() - end.size() + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != end[k]) return false;
  }
  return true;
}

// A character a text file holds as its first ones: printable, a tab or a
// line end, in the ASCII or Latin-1 range.
bool TextUnit(unsigned unit) {
  return unit == '\t' || unit == '\n' || unit == '\r' ||
         (unit >= 0x20 && unit != 0x7F && (unit < 0x80 || unit >= 0xA0) && unit <= 0xFF);
}

// UTF-16 without a byte-order mark: the zero high byte of each of the first
// characters (up to 4), which in a header line are ASCII or Latin-1.
bool LooksUtf16(std::string_view head, bool bigEndian) {
  const std::size_t units = std::min<std::size_t>(head.size() / 2, 4);
  if (units == 0) return false;
  for (std::size_t k = 0; k < units; ++k) {
    const unsigned a = static_cast<unsigned char>(head[2 * k]);
    const unsigned b = static_cast<unsigned char>(head[2 * k + 1]);
    const unsigned high = bigEndian ? a : b, low = bigEndian ? b : a;
    if (high != 0 || !TextUnit(low)) return false;
  }
  return true;
}

// Bytes that read as text: printable ASCII, white space (the reader takes
// every character of code 32 or less as white space, NUL and the other
// control characters included), and the bytes of whole UTF-8 characters. A
// character cut off at the end of head counts.
std::size_t TextBytes(std::string_view head) {
  std::size_t text = 0;
  for (std::size_t k = 0; k < head.size();) {
    const unsigned c = static_cast<unsigned char>(head[k]);
    if (c < 0x80) {
      if (c != 0x7F) ++text;
      ++k;
      continue;
    }
    const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3
                               : c >= 0xF0 && c <= 0xF4                       ? 4
                                                                              : 0;
    std::size_t n = 1;
    while (length > 0 && n < length && k + n < head.size() &&
           (static_cast<unsigned char>(head[k + n]) & 0xC0) == 0x80) {
      ++n;
    }
    if (length > 0 && (n == length || k + n == head.size())) text += n;
    k += n;
  }
  return text;
}

// The names of a ZIP file's first members, in their local headers, tell a
// workbook from a document.
bool HoldsWorkbookPart(std::string_view head) { return head.find("xl/") != std::string_view::npos; }

}  // namespace

FileStart RecogniseFileStart(std::string_view head, std::string_view name) {
  FileStart kind;
  const auto notText = [&kind](std::string what, std::string advice = {}) {
    kind.what = std::move(what);
    kind.advice = std::move(advice);
    return kind;
  };
  if (StartsWith(head, "PK\x03\x04") || StartsWith(head, std::string_view("PK\x05\x06", 4))) {
    kind.zip = true;
    if (HoldsWorkbookPart(head)) {
      return notText("an .xlsx workbook under another name", "name it .xlsx to read it as a table");
    }
    return notText("a ZIP file that is not a workbook");
  }
  if (StartsWith(head, "\x89PNG\r\n\x1A\n")) return notText("a PNG image");
  if (StartsWith(head, "\xFF\xD8\xFF")) return notText("a JPEG image");
  if (StartsWith(head, "GIF87a") || StartsWith(head, "GIF89a")) return notText("a GIF image");
  if (StartsWith(head, "%PDF-")) return notText("a PDF document");
  if (StartsWith(head, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) {
    // The compound file of Office before 2007: a workbook, or a document.
    if (EndsWith(name, ".doc")) return notText("an old binary Word .doc document");
    return notText("an old binary Excel .xls", "save it as .xlsx or .csv");
  }
  if (StartsWith(head, "\x1F\x8B")) return notText("a gzip-compressed file", "decompress it first");
  if (StartsWith(head, "\xFF\xFE") || StartsWith(head, "\xFE\xFF")) {
    kind.coding = head[0] == '\xFE' ? TextCoding::kUtf16BigEndian : TextCoding::kUtf16LittleEndian;
    kind.markBytes = 2;
    return kind;
  }
  if (LooksUtf16(head, false)) {
    kind.coding = TextCoding::kUtf16LittleEndian;
    return kind;
  }
  if (LooksUtf16(head, true)) {
    kind.coding = TextCoding::kUtf16BigEndian;
    return kind;
  }
  if (TextBytes(head) * 4 < head.size() * 3) return notText("binary data");
  return kind;
}

std::string NotTextDetail(const FileStart& kind, std::string_view notWhat) {
  std::string detail = "it is " + kind.what;
  if (kind.zip && kind.advice.empty()) return detail;  // "a ZIP file that is not a workbook"
  if (kind.advice.empty()) {
    detail += ", not ";
    detail += notWhat;
  } else {
    detail += ": " + kind.advice;
  }
  return detail;
}

std::string ReadFileStart(const std::string& path) {
  std::string head(kFileStartBytes, '\0');
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  std::size_t have = 0;
  while (have < head.size()) {
    const ssize_t n = ::read(fd, head.data() + have, head.size() - have);
    if (n > 0) {
      have += static_cast<std::size_t>(n);
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(fd);
  head.resize(have);
  return head;
}

}  // namespace pelorix
