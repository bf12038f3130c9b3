#include "run/pattern.h"

#include <re2/re2.h>

#include <algorithm>
#include <map>
#include <stdexcept>

namespace pelorix {

namespace {

// "(?<sample>...) and (?<group>...)", "(?<sample>...), (?<phase>...) and
// (?<position>...)".
std::string GroupList(std::initializer_list<std::string_view> names) {
  std::string list;
  std::size_t k = 0;
  for (const std::string_view name : names) {
    if (k > 0) list += k + 1 == names.size() ? " and " : ", ";
    list += "(?<" + std::string(name) + ">...)";
    ++k;
  }
  return list;
}

[[noreturn]] void Refuse(const std::string& what) { throw std::invalid_argument(what); }

// The pattern in RE2's syntax: each named group (?<name>...) written
// (?P<name>...), its name checked against names. The constructs that cannot
// be matched in linear time are refused here, by name, rather than by RE2's
// terse "invalid perl operator". Escapes and bracket expressions are read as
// RE2 reads them (a ']' first in brackets is one of their characters).
std::string Translate(const std::string& pattern, std::initializer_list<std::string_view> names) {
  std::string out;
  std::vector<std::string> seen;
  bool inBrackets = false;
  const std::size_t n = pattern.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < n) {
      const char e = pattern[i + 1];
      if (e == 'u') {
        Refuse("uses \\u, a character by its Unicode number, which patterns do not read: "
               "they match the text's bytes, so write the character itself, or each of "
               "its bytes as \\xHH");
      }
      if (!inBrackets && e >= '1' && e <= '9') {
        Refuse(std::string("uses a back-reference \\") + e +
               ", which a linear-time pattern cannot have: write out the text it repeats, "
               "or a group that matches any such text");
      }
      if (!inBrackets && e == 'k' && i + 2 < n && pattern[i + 2] == '<') {
        Refuse("uses a back-reference \\k<...>, which a linear-time pattern cannot have: "
               "write out the text it repeats, or a group that matches any such text");
      }
      out.append(pattern, i, 2);
      ++i;
      continue;
    }
    if (inBrackets) {
      if (c == '[' && i + 1 < n && pattern[i + 1] == ':') {
        // A class such as [:alpha:], whose ']' does not end the brackets.
        const std::size_t end = pattern.find(":]", i + 2);
        if (end != std::string::npos) {
          out.append(pattern, i, end + 2 - i);
          i = end + 1;
          continue;
        }
      }
      if (c == ']') inBrackets = false;
      out += c;
      continue;
    }
    if (c == '[') {
      inBrackets = true;
      out += c;
      if (i + 1 < n && pattern[i + 1] == '^') out += pattern[++i];
      if (i + 1 < n && pattern[i + 1] == ']') out += pattern[++i];
      continue;
    }
    if (c != '(' || pattern.compare(i, 2, "(?") != 0) {
      out += c;
      continue;
    }
    const std::string_view rest = std::string_view(pattern).substr(i + 2);
    if (rest.starts_with("=")) {
      Refuse("uses a look-ahead (?=...), which a linear-time pattern cannot have: match the "
             "text it looks for as part of the pattern (in a group of its own if it must stay "
             "out of another group)");
    }
    if (rest.starts_with("!")) {
      Refuse("uses a negative look-ahead (?!...), which a linear-time pattern cannot have: "
             "say what may come there instead, with brackets [^...] or alternatives (a|b)");
    }
    if (rest.starts_with("<=") || rest.starts_with("<!")) {
      Refuse("uses a look-behind (?<" + std::string(1, rest[1]) +
             "...), which a linear-time pattern cannot have: match the text before it as "
             "part of the pattern");
    }
    if (rest.starts_with("P=")) {
      Refuse("uses a back-reference (?P=...), which a linear-time pattern cannot have: write "
             "out the text it repeats, or a group that matches any such text");
    }
    const std::size_t open = rest.starts_with("<") ? 1 : rest.starts_with("P<") ? 2 : 0;
    if (open == 0) {  // (?: and RE2's flags (?i) are RE2's to read
      out += c;
      continue;
    }
    const std::size_t close = rest.find('>', open);
    if (close == std::string_view::npos) Refuse("has a group name with no closing >");
    const std::string name(rest.substr(open, close - open));
    if (std::find(names.begin(), names.end(), name) == names.end()) {
      Refuse("names a group other than " + GroupList(names) + ": (?<" + name + ">...)");
    }
    if (std::find(seen.begin(), seen.end(), name) != seen.end()) {
      Refuse("names the group " + name + " twice");
    }
    seen.push_back(name);
    out += "(?P<" + name + ">";
    i += 2 + close;
  }
  return out;
}

}  // namespace

struct UserPattern::Compiled {
  explicit Compiled(const std::string& text, const RE2::Options& options) : re(text, options) {}
  RE2 re;
  int submatches = 1;  // the whole match and the groups up to the last named one
};

UserPattern::UserPattern(const std::string& pattern,
                         std::initializer_list<std::string_view> names, Extent extent)
    : extent_(extent) {
  const std::string text = Translate(pattern, names);
  // Bytes as Latin-1 characters: a comment or a label is matched byte by
  // byte whatever its encoding, and a non-ASCII letter of the pattern (in
  // UTF-8, two bytes) matches the same bytes of the text.
  RE2::Options options;
  options.set_encoding(RE2::Options::EncodingLatin1);
  options.set_log_errors(false);
  compiled_ = std::make_unique<Compiled>(text, options);
  const RE2& re = compiled_->re;
  if (!re.ok()) {
    // RE2 quotes the translated pattern: its named groups go back to the
    // user's (?<name>.
    std::string error = re.error();
    for (std::size_t at = error.find("(?P<"); at != std::string::npos;
         at = error.find("(?P<", at + 3)) {
      error.erase(at + 2, 1);
    }
    Refuse("is not a regular expression: " + error);
  }
  const std::map<std::string, int>& groups = re.NamedCapturingGroups();
  for (const std::string_view name : names) {
    const auto found = groups.find(std::string(name));
    numbers_.push_back(found == groups.end() ? 0 : found->second);
    compiled_->submatches = std::max(compiled_->submatches, numbers_.back() + 1);
  }
}

UserPattern::~UserPattern() = default;

bool UserPattern::Match(std::string_view text, std::vector<Group>& groups) const {
  // An empty view may have no address; an empty group would then look unmatched.
  if (text.data() == nullptr) text = std::string_view("", 0);
  std::vector<re2::StringPiece> parts(static_cast<std::size_t>(compiled_->submatches));
  const RE2::Anchor anchor = extent_ == Extent::kWhole ? RE2::ANCHOR_BOTH : RE2::UNANCHORED;
  groups.assign(numbers_.size(), Group());
  if (!compiled_->re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), anchor,
                           parts.data(), compiled_->submatches)) {
    return false;
  }
  for (std::size_t k = 0; k < numbers_.size(); ++k) {
    if (numbers_[k] == 0) continue;
    const re2::StringPiece& part = parts[static_cast<std::size_t>(numbers_[k])];
    if (part.data() == nullptr) continue;
    groups[k] = {true, std::string_view(part.data(), part.size())};
  }
  return true;
}

}  // namespace pelorix
