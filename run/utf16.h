// UTF-16 text as UTF-8, read in pieces: the "Unicode text" a spreadsheet or
// an editor writes, converted as it is read.
#pragma once

#include <string>
#include <string_view>

namespace pelorix {

class Utf16Decoder {
 public:
  explicit Utf16Decoder(bool bigEndian = false) : bigEndian_(bigEndian) {}

  // Appends the UTF-8 of bytes to out. A code unit or a surrogate pair split
  // between two pieces is completed by the next piece.
  void Decode(std::string_view bytes, std::string& out);
  // At the end of the text: a lone last byte or a high surrogate left
  // without its low one becomes U+FFFD.
  void Finish(std::string& out);

 private:
  void Unit(unsigned unit, std::string& out);

  bool bigEndian_;
  int odd_ = -1;        // the first byte of a code unit split between pieces
  unsigned high_ = 0;   // a high surrogate waiting for its low one, or 0
};

// The UTF-8 encoding of code point code; a surrogate becomes U+FFFD.
void AppendUtf8(unsigned code, std::string& out);

}  // namespace pelorix
