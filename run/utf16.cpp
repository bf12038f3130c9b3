/*
 * Turns UTF-16 bytes into UTF-8. Decode joins bytes into 16-bit units, Unit joins surrogate pairs
 * into code points, and AppendUtf8 encodes them. A half unit waits in odd_ and a high surrogate in
 * high_ from one call to the next, so Finish has to follow the last Decode or a cut-off end goes
 * unreported.
 */
#include "run/utf16.h"

namespace pelorix {

void AppendUtf8(unsigned code, std::string& out) {
  if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) code = 0xFFFD;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    // U+20AC becomes E2 82 AC.
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void Utf16Decoder::Decode(std::string_view bytes, std::string& out) {
  // A unit takes at most three bytes; a surrogate pair takes four for its two units.
  out.reserve(out.size() + bytes.size() / 2 * 3);
  for (char ch : bytes) {
    const unsigned b = static_cast<unsigned char>(ch);
    if (odd_ < 0) {
      odd_ = static_cast<int>(b);
      continue;
    }
    const unsigned first = static_cast<unsigned>(odd_);
    odd_ = -1;
    Unit(bigEndian_ ? (first << 8) | b : first | (b << 8), out);
  }
}

void Utf16Decoder::Unit(unsigned unit, std::string& out) {
  if (high_ != 0) {
    const unsigned high = high_;
    high_ = 0;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      // D83D DE00 gives 10000 + F400 + 200 = 1F600 (hex).
      AppendUtf8(0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00), out);
      return;
    }
    AppendUtf8(0xFFFD, out);  // a high surrogate without its low one
  }
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    high_ = unit;
    return;
  }
  AppendUtf8(unit, out);  // a lone low surrogate becomes U+FFFD there
}

void Utf16Decoder::Finish(std::string& out) {
  if (high_ != 0) AppendUtf8(0xFFFD, out);
  if (odd_ >= 0) AppendUtf8(0xFFFD, out);
  high_ = 0;
  odd_ = -1;
}

}  // namespace pelorix
