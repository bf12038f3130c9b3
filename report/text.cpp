/*
 * Turns counts and pieces of the user's text into a form fit for messages. Quoted relies on
 * Printable, so a control character, a line break included, cannot split a quoted text over two
 * lines.
 */
#include "report/text.h"

namespace pelorix {

std::string Quoted(std::string_view text) {
  std::string q = "\"";
  q += Printable(text);
  q += '"';
  return q;
}

std::string GroupedDigits(long long n) {
  std::string digits = std::to_string(n < 0 ? -n : n);
  // Goes from the right so that the positions still to come do not shift: 1234567 becomes
  // "1234,567", then "1,234,567". With three digits i starts at 0 and no comma is put in front.
  for (auto i = static_cast<long long>(digits.size()) - 3; i > 0; i -= 3) {
    digits.insert(static_cast<std::size_t>(i), 1, ',');
  }
  return n < 0 ? "-" + digits : digits;
}

std::string Counted(long long n, std::string_view one, std::string_view many) {
  std::string text = std::to_string(n);
  text += ' ';
  text += n == 1 ? one : many;
  return text;
}

std::string CountWord(int n) {
  static const char* const kWords[] = {"no", "one", "two", "three", "four",
                                       "five", "six", "seven", "eight", "nine"};
  return n >= 0 && n <= 9 ? kWords[n] : std::to_string(n);
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (char ch : text) {
    // Where char is signed, a byte of a UTF-8 letter would be negative and pass for a control
    // character.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

}  // namespace pelorix
