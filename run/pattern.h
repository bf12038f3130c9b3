// The regular expressions a user gives: --comment-pattern (a table's
// comments) and --sample-from-label (a text input's labels). They are
// matched by RE2, whose time grows linearly with the text whatever the
// pattern, so a comment of 32,000 characters or a pattern that nests its
// repetitions finishes in milliseconds: no backtracking, no recursion.
//
// The syntax is RE2's, with the named groups written (?<name>...) as well as
// (?P<name>...). Texts are matched as bytes (Latin-1), as they are read. The
// constructs RE2 cannot match in linear time (look-ahead, look-behind,
// back-references) and \u are refused with what to write instead.
// docs/import.md ("Patterns") describes them.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

class UserPattern {
 public:
  // kWhole: the whole text must match (comments); kPart: a match anywhere in
  // it, the leftmost (labels).
  enum class Extent { kWhole, kPart };

  // The pattern, whose named groups must be among `names`. Raises
  // std::invalid_argument with what is wrong, worded to follow the pattern
  // as its subject: "uses a look-ahead (?=...), which ...".
  UserPattern(const std::string& pattern, std::initializer_list<std::string_view> names,
              Extent extent);
  ~UserPattern();
  UserPattern(const UserPattern&) = delete;
  UserPattern& operator=(const UserPattern&) = delete;

  // Whether the pattern has the named group names[k].
  bool HasGroup(std::size_t k) const { return numbers_[k] != 0; }

  // One named group's part of a match.
  struct Group {
    bool matched = false;  // false: the group took no part in the match
    std::string_view text;
  };
  // Matches text; false when it does not match. groups[k] is then the part
  // of names[k] (a view into text); unmatched for a group the pattern lacks.
  bool Match(std::string_view text, std::vector<Group>& groups) const;

 private:
  struct Compiled;
  std::unique_ptr<Compiled> compiled_;
  std::vector<int> numbers_;  // capture number of names[k], 0 for none
  Extent extent_;
};

}  // namespace pelorix
