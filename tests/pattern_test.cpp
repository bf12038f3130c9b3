// The user's regular expressions (run/pattern.h): --comment-pattern and
// --sample-from-label. They were once matched by a backtracking matcher that
// overflowed its stack on a comment of 20,000 characters and ran for minutes
// on a pattern nesting its repetitions; they are now matched in linear time,
// and what cannot be matched so is refused by name.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "batch_process.h"
#include "run/io_error.h"
#include "run/pattern.h"
#include "run/sample_table.h"
#include "run/spot_text.h"
#include "run/table_input.h"
#include "test_support.h"

namespace pelorix {
namespace {

using test::Contains;
using test::BatchRun;
using test::ReadFile;
using test::RunBatch;
using test::TempDir;

// --- matching ---------------------------------------------------------------

struct MatchCase {
  const char* what;
  const char* pattern;
  UserPattern::Extent extent;
  std::string text;
  bool matched;
  const char* sample;  // the group's text, or null when it took no part
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.what; }

const MatchCase kMatchCases[] = {
    {"whole: the text must match to its end", "(?<sample>[A-Z]+)-\\d+",
     UserPattern::Extent::kWhole, "GH-12 rim", false, nullptr},
    {"whole: a match of the whole text", "(?<sample>[A-Z]+)-\\d+ rim",
     UserPattern::Extent::kWhole, "GH-12 rim", true, "GH"},
    {"whole: the alternative that ends the text", "(?<sample>a|ab)",
     UserPattern::Extent::kWhole, "ab", true, "ab"},
    {"part: the leftmost match", "(?<sample>\\d+)", UserPattern::Extent::kPart, "x 12 y 34",
     true, "12"},
    {"part: lazy repetition", "^(?<sample>.+?)_", UserPattern::Extent::kPart, "a_b_c", true,
     "a"},
    {"(?P<name>...) as RE2 writes it", "(?P<sample>\\w+) ", UserPattern::Extent::kPart,
     "GH12 grt", true, "GH12"},
    {"a group that takes no part", "a|(?<sample>b)", UserPattern::Extent::kPart, "a", true,
     nullptr},
    {"an empty group at the start", "(?<sample>x*)y", UserPattern::Extent::kWhole, "y", true,
     ""},
    {"(?< inside brackets is three characters", "[(?<](?<sample>\\d)",
     UserPattern::Extent::kWhole, "<5", true, "5"},
    {"']' first in brackets is one of them", "[]x](?<sample>\\d)", UserPattern::Extent::kWhole,
     "]5", true, "5"},
    {"a class [:alpha:] inside brackets", "[[:alpha:](](?<sample>\\d)",
     UserPattern::Extent::kWhole, "(5", true, "5"},
    {"an escaped parenthesis opens no group", "\\((?<sample>\\d+)\\)",
     UserPattern::Extent::kPart, "spot (42)", true, "42"},
    {"\\d is ASCII", "(?<sample>\\d+)", UserPattern::Extent::kWhole, "\xd9\xa3", false,
     nullptr},
    // Bytes as Latin-1: "é" in UTF-8 is two bytes, two characters to '.'.
    {"a UTF-8 letter of the pattern matches its bytes", "(?<sample>Val d'\xc3\xa9)",
     UserPattern::Extent::kWhole, "Val d'\xc3\xa9", true, "Val d'\xc3\xa9"},
    {"'.' is one byte", "(?<sample>..)", UserPattern::Extent::kWhole, "\xc3\xa9", true,
     "\xc3\xa9"},
    {"bytes that are no UTF-8", "(?<sample>\\xff.)", UserPattern::Extent::kWhole,
     "\xff\xfe", true, "\xff\xfe"},
    {"'.' is a carriage return too", "(?<sample>a.b)", UserPattern::Extent::kWhole, "a\rb",
     true, "a\rb"},
    {"'.' is no line feed", "(?<sample>a.b)", UserPattern::Extent::kWhole, "a\nb", false,
     nullptr},
    {"\\s is no vertical tab", "(?<sample>a\\sb)", UserPattern::Extent::kWhole, "a\vb", false,
     nullptr},
    {"(?i) ignores case", "(?i)(?<sample>grt)", UserPattern::Extent::kWhole, "GRT", true, "GRT"},
    {"a group keeps its last repetition", "(?:(?<sample>a)|b)+", UserPattern::Extent::kWhole,
     "ab", true, "a"},
    {"a NUL byte", "(?<sample>a\\x00b)", UserPattern::Extent::kWhole, std::string("a\0b", 3),
     true, nullptr},  // sample checked below by size
};

class UserPatternMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(UserPatternMatch, MatchesAsWritten) {
  const MatchCase& c = GetParam();
  const UserPattern pattern(c.pattern, {"sample", "group"}, c.extent);
  EXPECT_TRUE(pattern.HasGroup(0));
  EXPECT_FALSE(pattern.HasGroup(1));
  std::vector<UserPattern::Group> groups;
  ASSERT_EQ(pattern.Match(c.text, groups), c.matched);
  if (!c.matched) return;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_FALSE(groups[1].matched);
  if (c.text.size() == 3 && c.text[1] == '\0') {
    EXPECT_EQ(groups[0].text, c.text);
    return;
  }
  EXPECT_EQ(groups[0].matched, c.sample != nullptr);
  if (c.sample != nullptr) {
    EXPECT_EQ(groups[0].text, c.sample);
  }
}

INSTANTIATE_TEST_SUITE_P(UserPattern, UserPatternMatch, testing::ValuesIn(kMatchCases),
                         [](const auto& info) { return test::CaseName(info.param.what); });

// --- what is refused ----------------------------------------------------------

// The constructs a linear-time matcher cannot have, and the mistakes in named
// groups: each refused when the pattern is read, with what to write instead.
struct RefusalCase {
  const char* what;
  const char* pattern;
  const char* message;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.what; }

const RefusalCase kRefusals[] = {
    {"look-ahead", "(?<sample>\\w+)(?= grt)",
     "uses a look-ahead (?=...), which a linear-time pattern cannot have: match the text it "
     "looks for as part of the pattern (in a group of its own if it must stay out of another "
     "group)"},
    {"negative look-ahead", "(?!ilm)(?<sample>\\w+)",
     "uses a negative look-ahead (?!...), which a linear-time pattern cannot have: say what "
     "may come there instead, with brackets [^...] or alternatives (a|b)"},
    {"look-behind", "(?<=S=)(?<sample>\\w+)",
     "uses a look-behind (?<=...), which a linear-time pattern cannot have: match the text "
     "before it as part of the pattern"},
    {"negative look-behind", "(?<!x)(?<sample>\\w+)",
     "uses a look-behind (?<!...), which a linear-time pattern cannot have: match the text "
     "before it as part of the pattern"},
    {"back-reference by number", "(?<sample>(\\w)\\1)",
     "uses a back-reference \\1, which a linear-time pattern cannot have: write out the text "
     "it repeats, or a group that matches any such text"},
    {"back-reference by name", "(?<sample>\\w)\\k<sample>",
     "uses a back-reference \\k<...>, which a linear-time pattern cannot have: write out the "
     "text it repeats, or a group that matches any such text"},
    {"back-reference as RE2 writes it", "(?P<sample>\\w)(?P=sample)",
     "uses a back-reference (?P=...), which a linear-time pattern cannot have: write out the "
     "text it repeats, or a group that matches any such text"},
    {"Unicode number", "(?<sample>\\u00e9)",
     "uses \\u, a character by its Unicode number, which patterns do not read: they match the "
     "text's bytes, so write the character itself, or each of its bytes as \\xHH"},
    {"Unicode number in brackets", "[\\u00e9](?<sample>x)",
     "uses \\u, a character by its Unicode number, which patterns do not read: they match the "
     "text's bytes, so write the character itself, or each of its bytes as \\xHH"},
    {"another group name", "(?<rock>\\S+)",
     "names a group other than (?<sample>...) and (?<group>...): (?<rock>...)"},
    {"a group named twice", "(?<sample>a)(?<sample>b)", "names the group sample twice"},
    {"a group name not closed", "(?<sample\\w+", "has a group name with no closing >"},
    {"brackets not closed", "(?<sample>[a-", "is not a regular expression: missing ]: [a-"},
    {"a repetition from 2 to 1", "(?<sample>a{2,1})",
     "is not a regular expression: invalid repetition size: {2,1}"},
};

class UserPatternRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(UserPatternRefusal, RefusesByName) {
  const RefusalCase& c = GetParam();
  try {
    const UserPattern pattern(c.pattern, {"sample", "group"}, UserPattern::Extent::kPart);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(UserPattern, UserPatternRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return test::CaseName(info.param.what); });

TEST(UserPattern, ConstructsInsideBracketsAreCharacters) {
  // Inside brackets "(?=" and "\1" are characters of the brackets, not
  // constructs (and RE2 reads [\1] as the byte 1).
  EXPECT_NO_THROW(UserPattern("[(?=](?<sample>x)", {"sample"}, UserPattern::Extent::kPart));
}

// LabelSamplePattern::Check words the same refusals for --sample-from-label.
TEST(UserPattern, LabelPatternsAreCheckedThroughTheSameRules) {
  EXPECT_EQ(LabelSamplePattern::Check("^(?<sample>\\S+)(?= )"),
            "uses a look-ahead (?=...), which a linear-time pattern cannot have: match the text "
            "it looks for as part of the pattern (in a group of its own if it must stay out of "
            "another group)");
  TempDir dir;
  dir.Write("a.txt", test::kHeader);
  const BatchRun run =
      RunBatch(dir, {"--samples", "s.csv", "--sample-from-label", "(?<sample>\\w)\\1", "a.txt"});
  EXPECT_EQ(run.status, 2) << run.err;
  EXPECT_TRUE(Contains(run.err, "--sample-from-label uses a back-reference \\1, which a "
                                "linear-time pattern cannot have"))
      << run.err;
}

// --- comments of tables: the reader and pelorix-batch --------------------------

const char kColumns[] = "No.,Comment,SiO2,TiO2,Al2O3,Cr2O3,FeO,MnO,MgO,CaO,Na2O,K2O\n";
const char kAmp[] = "43.50,1.20,12.50,0.02,15.50,0.25,10.50,11.20,1.60,0.50";
const char kGrt[] = "37.40,0.04,21.10,,30.90,1.45,3.45,6.05,,";
const char kPl[] = "60.30,,24.90,,0.12,,,6.30,7.80,0.10";

// A raw export of one amphibole, garnet and plagioclase whose comments are
// prefix + " hbl 1", prefix + garnet, prefix + " pl 3", with more rows after
// them.
std::string Table(const std::string& prefix, const std::string& more = "",
                  const std::string& garnet = " grt rim 2") {
  return std::string(kColumns) + "1," + prefix + " hbl 1," + kAmp + "\n2," + prefix + garnet +
         "," + kGrt + "\n3," + prefix + " pl 3," + kPl + "\n" + more;
}

// The message of the reader's error, or "" when it reads the table.
std::string ReadError(const std::string& path, const std::string& pattern) {
  TableOptions options;
  options.commentPattern = pattern;
  TableAnalyses table;
  try {
    ReadTable(path, options, table);
  } catch (const IoError& e) {
    return e.detail();
  }
  return {};
}

// Nine words: (\w+ ?)+ can split their letters in 2^(letters - 9) ways,
// each of which a backtracking matcher tried on a comment that does not
// match: on the one below (no text after the mineral) for minutes.
const std::string kNine = "GH12 big old red rock at the north end";
const std::string kNoMatch = "Abcde fghij klmno pqrst uvwxy zabcd efghi jklm grt";
const std::string kNested =
    "(?<sample>(\\w+ ?)+) (?<phase>grt|hbl|pl|ilm)( (?<position>rim|core|matrix))? .*";
// (.)* repeated once per character: a recursing matcher's stack overflowed
// on 20,000 of them. The phase is the last word of letters.
const std::string kPerCharacter = "(?<sample>(.)*) (?<phase>[a-zA-Z]+).*";

struct CommentCase {
  const char* what;
  std::string table;
  std::string pattern;
  int status;
  std::string said;      // in pelorix-batch's messages, and the reader's error
  std::string reported;  // in the report
};

void PrintTo(const CommentCase& c, std::ostream* os) { *os << c.what; }

const CommentCase kCommentCases[] = {
    {"a comment of 20,000 characters", Table("S" + std::string(19990, 'x'), "", " grt 2"),
     kPerCharacter, 0, std::string(40, 'x') + "\", amphibole;",
     ": amp row 2, gt row 3, pl row 4\n"},
    {"a comment of 32,000 characters", Table("S" + std::string(31990, 'y'), "", " grt 2"),
     kPerCharacter, 0, std::string(40, 'y') + "\", amphibole;",
     ": amp row 2, gt row 3, pl row 4\n"},
    {"nested repetitions on nine words", Table(kNine), kNested, 0,
     "\"" + kNine + " hbl 1\" -> \"" + kNine + "\", amphibole;",
     ": amp row 2, gt rim row 3, pl row 4\n"},
    {"nested repetitions on a comment that does not match",
     Table(kNine, "4," + kNoMatch + "," + kGrt + "\n"), kNested, 1,
     "the comments of rows 5 name no mineral", ""},
    {"a look-ahead, refused before any row", Table(kNine),
     "(?<sample>.+) (?=grt|hbl|pl)(?<phase>\\w+) .*", 1,
     "--comment-pattern \"(?<sample>.+) (?=grt|hbl|pl)(?<phase>\\w+) .*\": the pattern uses a "
     "look-ahead (?=...), which a linear-time pattern cannot have: match the text it looks "
     "for as part of the pattern (in a group of its own if it must stay out of another "
     "group)",
     ""},
    {"a back-reference", Table(kNine), "(?<sample>(\\w+)) \\2 (?<phase>\\w+) .*", 1,
     "the pattern uses a back-reference \\2, which a linear-time pattern cannot have", ""},
};

class CommentPatterns : public testing::TestWithParam<CommentCase> {};

TEST_P(CommentPatterns, LongCommentsAndNestedRepetitions) {
  const CommentCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.Write("t.csv", c.table);
  // The reader, as the window, the Python module and the page call it.
  const std::string error = ReadError(path, c.pattern);
  EXPECT_EQ(error.empty(), c.status == 0) << error;
  if (c.status != 0) {
    EXPECT_TRUE(Contains(error, c.said)) << error;
  }
  // pelorix-batch: the same message.
  const BatchRun run = RunBatch(dir, {"--comment-pattern", c.pattern, "t.csv"});
  EXPECT_EQ(run.status, c.status) << run.err.substr(0, 2000);
  EXPECT_EQ(run.signal, 0);
  EXPECT_TRUE(Contains(run.err, c.said)) << run.err.substr(0, 2000);
  if (!c.reported.empty()) {
    const std::string report = ReadFile(dir.File("t_o.txt"));
    EXPECT_TRUE(Contains(report, c.reported)) << report.substr(0, 2000);
  }
}

INSTANTIATE_TEST_SUITE_P(CommentPatterns, CommentPatterns, testing::ValuesIn(kCommentCases),
                         [](const auto& info) { return test::CaseName(info.param.what); });

// A comment pattern's other refusals, as CommentPattern words them.
const RefusalCase kCommentRefusals[] = {
    {"no group for the mineral", "(?<sample>.*)",
     "the pattern has no group (?<phase>...) for the mineral"},
    {"another group name", "(?<rock>.*) (?<phase>\\w+)",
     "the pattern names a group other than (?<sample>...), (?<phase>...) and "
     "(?<position>...): (?<rock>...)"},
    {"a group named twice", "(?<phase>\\w+) (?<phase>\\w+)",
     "the pattern names the group phase twice"},
    {"a group not closed", "(?<phase>\\w+",
     "the pattern is not a regular expression: missing ): (?<phase>\\w+"},
};

class CommentPatternRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(CommentPatternRefusal, RefusedWithTheirReason) {
  const RefusalCase& c = GetParam();
  try {
    const CommentPattern pattern(c.pattern);
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(CommentPatterns, CommentPatternRefusal,
                         testing::ValuesIn(kCommentRefusals),
                         [](const auto& info) { return test::CaseName(info.param.what); });

}  // namespace
}  // namespace pelorix
