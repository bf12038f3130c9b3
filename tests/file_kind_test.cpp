// Inputs told by their first bytes: a file that is no text is refused by its
// kind before any report is begun; UTF-16 text inputs give the report of the
// same text in UTF-8, byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "batch_process.h"
#include "run/file_kind.h"
#include "run/utf16.h"
#include "test_support.h"
#include "xlsx_fixture.h"

namespace pelorix {
namespace {

using test::Contains;
using test::BatchRun;
using test::ReadFile;
using test::TempDir;

// The names in dir other than the hidden files RunBatch keeps its streams in.
std::vector<std::string> Files(const TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.File(""))) {
    const std::string name = entry.path().filename().string();
    if (name[0] != '.') names.push_back(name);
  }
  return names;
}

// Reproducible bytes 0..255 (a linear congruential generator).
std::string Garbage(std::size_t count) {
  std::uint32_t x = 12345;
  std::string bytes(count, '\0');
  for (char& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<char>(x >> 24);
  }
  return bytes;
}

// A ZIP file's local header naming its first member (the rest never read).
std::string ZipStart(const std::string& member) {
  return std::string("PK\x03\x04\x14\0\0\0\0\0\0\0\0\0", 14) + std::string(16, '\0') + member;
}

const std::string kOle2("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);

struct KindCase {
  const char* name;  // the input's file name
  std::function<void(const std::string&)> write;
  std::string detail;  // after "Invalid input (code 106): "
};

// gtest shows a case by this in its messages, rather than by its bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

// A writer of the file of the given bytes.
std::function<void(const std::string&)> Bytes(const std::string& b) {
  return [b](const std::string& path) { std::ofstream(path, std::ios::binary) << b; };
}

const std::vector<KindCase> kKinds = {
    {"rock.docx", Bytes(ZipStart("word/document.xml")), "it is a ZIP file that is not a workbook"},
    {"rock.txt", Bytes(ZipStart("xl/workbook.xml")),
     "it is an .xlsx workbook under another name: name it .xlsx to read it as a table"},
    {"rock.png", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"), "it is a PNG image, not a file of analyses"},
    {"rock.jpg", Bytes("\xFF\xD8\xFF\xE0\0\x10JFIF"), "it is a JPEG image, not a file of analyses"},
    {"rock.gif", Bytes("GIF89a\x01\0\x01\0"), "it is a GIF image, not a file of analyses"},
    {"rock.pdf", Bytes("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), "it is a PDF document, not a file of analyses"},
    {"rock.xls", Bytes(kOle2 + std::string(24, '\0')),
     "it is an old binary Excel .xls: save it as .xlsx or .csv"},
    {"rock.doc", Bytes(kOle2 + std::string(24, '\0')),
     "it is an old binary Word .doc document, not a file of analyses"},
    {"rock.txt.gz", Bytes(std::string("\x1F\x8B\x08\0\0\0\0\0", 8)),
     "it is a gzip-compressed file: decompress it first"},
    {"rock.dat", Bytes(Garbage(10000)), "it is binary data, not a file of analyses"},
    // A table is told the same way.
    {"rock.csv", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"), "it is a PNG image, not a file of analyses"},
    {"rock.tsv", Bytes(kOle2), "it is an old binary Excel .xls: save it as .xlsx or .csv"},
    {"rock.xlsx", Bytes("\x89PNG\r\n\x1A\n\0\0\0\rIHDR"), "it is a PNG image, not a workbook"},
    {"old.xlsx", Bytes(kOle2 + std::string(600, '\0')),
     "it is an old binary Excel .xls: save it as .xlsx or .csv"},
    {"letter.xlsx",
     [](const std::string& path) {
       test::ZipMember document;
       document.name = "word/document.xml";
       document.head = "<w:document/>";
       EXPECT_TRUE(test::WriteZip(path, {document}));
     },
     "it is a ZIP file that is not a workbook (it has no xl/workbook.xml)"},
};

class FileKindRefused : public testing::TestWithParam<KindCase> {};

TEST_P(FileKindRefused, ByNameBeforeAReportIsBegun) {
  const KindCase& c = GetParam();
  TempDir dir;
  c.write(dir.File(c.name));
  const BatchRun run = test::RunBatch(dir, {c.name});
  EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
  EXPECT_EQ(run.err, "pelorix-batch: " + std::string(c.name) + ": Invalid input (code 106): " +
                         c.detail + "\n")
      << c.name;
  // Nothing is written for it: the input stays alone in its folder.
  EXPECT_EQ(Files(dir), std::vector<std::string>{c.name}) << c.name;
}

INSTANTIATE_TEST_SUITE_P(FileKind, FileKindRefused, testing::ValuesIn(kKinds),
                         [](const auto& info) { return test::SpelledName(info.param.name); });

// A file of 200 MB is refused from its first bytes: the test's limit of the
// child's address space (256 MiB) would stop a reader that held it whole.
TEST(FileKind, ALargeBinaryFileIsRefusedFromItsStart) {
  TempDir dir;
  {
    std::ofstream out(dir.File("big.bin"), std::ios::binary);
    const std::string chunk = Garbage(1 << 20);
    for (int k = 0; k < 200; ++k) out << chunk;
  }
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's shadow memory does not fit under an address-space limit:
  // the peak resident set below still shows that the file is not held.
  const rlim_t addressSpace = RLIM_INFINITY;
#else
  const rlim_t addressSpace = 256u << 20;
#endif
  const BatchRun run = test::RunBatch(dir, {"big.bin"}, RLIM_INFINITY, addressSpace);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "big.bin: Invalid input (code 106): it is binary data")) << run.err;
  EXPECT_LT(run.peakRssKiB, 64 * 1024);
}

struct TextCase {
  const char* what;
  std::string head;
  TextCoding coding;
  std::size_t markBytes;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.what; }

const std::vector<TextCase> kTexts = {
    {"empty", "", TextCoding::kBytes, 0},
    {"ASCII", test::kHeader, TextCoding::kBytes, 0},
    {"a NUL byte in a sample name", "Sample,Phase\nGH12\0,Gt\n", TextCoding::kBytes, 0},
    {"NUL bytes as separators", "SiO2\0TiO2\0Al2O3\0Cr2O3\n", TextCoding::kBytes, 0},
    {"UTF-8 with its mark", "\xEF\xBB\xBFSiO2 TiO2 \xC3\xB8\n", TextCoding::kBytes, 0},
    {"Latin-1 labels", "hbl \xE9 rim\nhbl \xF8 core\n", TextCoding::kBytes, 0},
    {"UTF-16 little-endian with its mark", std::string("\xFF\xFES\0i\0", 6),
     TextCoding::kUtf16LittleEndian, 2},
    {"UTF-16 big-endian with its mark", std::string("\xFE\xFF\0S\0i", 6),
     TextCoding::kUtf16BigEndian, 2},
    {"UTF-16 little-endian", std::string("S\0i\0O\0" "2\0 \0", 10), TextCoding::kUtf16LittleEndian, 0},
    {"UTF-16 big-endian", std::string("\0S\0a\0m\0p", 8), TextCoding::kUtf16BigEndian, 0},
};

class FileKindText : public testing::TestWithParam<TextCase> {};

TEST_P(FileKindText, IsToldWithItsCoding) {
  const TextCase& c = GetParam();
  const FileStart kind = RecogniseFileStart(c.head, "rock.txt");
  EXPECT_TRUE(kind.IsText()) << c.what << ": " << kind.what;
  EXPECT_EQ(kind.coding, c.coding) << c.what;
  EXPECT_EQ(kind.markBytes, c.markBytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(FileKind, FileKindText, testing::ValuesIn(kTexts),
                         [](const auto& info) { return test::CaseName(info.param.what); });

struct Utf16Case {
  const char* what;
  std::u16string text;
  std::string utf8;
};

void PrintTo(const Utf16Case& c, std::ostream* os) { *os << c.what; }

const std::vector<Utf16Case> kUtf16Texts = {
    {"ASCII", u"SiO2 TiO2", "SiO2 TiO2"},
    {"Latin-1 and beyond", u"\u00f8 \u00e9 \u2013", "\xC3\xB8 \xC3\xA9 \xE2\x80\x93"},
    {"a surrogate pair", u"gem \U0001F48E!", "gem \xF0\x9F\x92\x8E!"},
    {"a lone high surrogate", std::u16string(u"a") + char16_t(0xD800) + u"b",
     "a\xEF\xBF\xBD" "b"},
    {"a lone low surrogate", std::u16string(u"a") + char16_t(0xDC00) + u"b", "a\xEF\xBF\xBD" "b"},
    {"a high surrogate at the end", std::u16string(u"a") + char16_t(0xD83D), "a\xEF\xBF\xBD"},
};

class Utf16Pieces : public testing::TestWithParam<Utf16Case> {};

// In both byte orders.
TEST_P(Utf16Pieces, DecodeAsTheWhole) {
  const Utf16Case& c = GetParam();
  for (const bool big : {false, true}) {
    std::string bytes;
    for (char16_t u : c.text) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += big ? hi : lo;
      bytes += big ? lo : hi;
    }
    std::string whole, pieces;
    Utf16Decoder a(big), b(big);
    a.Decode(bytes, whole);
    a.Finish(whole);
    for (char ch : bytes) b.Decode(std::string_view(&ch, 1), pieces);
    b.Finish(pieces);
    EXPECT_EQ(whole, c.utf8) << c.what << (big ? " big-endian" : "");
    EXPECT_EQ(pieces, c.utf8) << c.what << (big ? " big-endian" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Utf16, Utf16Pieces, testing::ValuesIn(kUtf16Texts),
                         [](const auto& info) { return test::CaseName(info.param.what); });

TEST(Utf16, ALoneLastByteIsAReplacementCharacter) {
  std::string odd;
  Utf16Decoder d;
  d.Decode(std::string("A\0B", 3), odd);
  d.Finish(odd);
  EXPECT_EQ(odd, "A\xEF\xBF\xBD");  // a lone last byte
}

// A text input with labels beyond ASCII, in UTF-8 and in UTF-16.
struct BothCodings {
  std::string utf8;
  std::u16string utf16;
  void Ascii(const std::string& text) {
    utf8 += text;
    for (char c : text) utf16 += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  void Both(std::u8string_view u8, std::u16string_view u16) {
    utf8.append(reinterpret_cast<const char*>(u8.data()), u8.size());
    utf16 += u16;
  }
  std::string Utf16(bool big, bool mark) const {
    std::string bytes = mark ? (big ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t u : utf16) {
      const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
      bytes += big ? hi : lo;
      bytes += big ? lo : hi;
    }
    return bytes;
  }
};

// The UTF-16 input gives the UTF-8 one's report and messages byte for byte,
// its line and column numbers included, over more than one buffer of the
// reader (64 KiB).
TEST(FileKind, Utf16TextInputsGiveTheReportOfTheirUtf8Text) {
  const std::string numbers = "43.5 1.2 12.5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n";
  BothCodings good, bad;
  for (BothCodings* t : {&good, &bad}) {
    t->Ascii(test::kHeader);
    for (int k = 0; k < 1000; ++k) {
      t->Ascii("hbl " + std::to_string(k) + " ");
      t->Both(u8"\u00f8 rim \u2013 \U0001F48E", u"\u00f8 rim \u2013 \U0001F48E");
      t->Ascii("\n" + numbers);
    }
  }
  good.Ascii("*end of data\n");
  bad.Ascii("hbl last\n43.5 1.2 12,5 0 0 15.5 0.25 10.5 11.2 1.6 0.5\n");
  for (const BothCodings* t : {&good, &bad}) {
    TempDir dir;
    dir.Write("utf8.txt", t->utf8);
    const BatchRun expected = test::RunBatch(dir, {"utf8.txt"});
    const std::string report = ReadFile(dir.File("utf8_o.txt"));
    ASSERT_NE(report, "");
    const struct {
      const char* name;
      bool big, mark;
    } codings[] = {{"le.txt", false, true}, {"be.txt", true, true}, {"lenomark.txt", false, false},
                   {"benomark.txt", true, false}};
    for (const auto& c : codings) {
      dir.Write(c.name, t->Utf16(c.big, c.mark));
      const BatchRun run = test::RunBatch(dir, {c.name});
      const std::string base = std::string(c.name).substr(0, std::string(c.name).size() - 4);
      EXPECT_EQ(run.status, expected.status) << c.name;
      EXPECT_TRUE(ReadFile(dir.File(base + "_o.txt")) == report) << c.name;
      std::string err = run.err;
      for (std::size_t at = err.find(c.name); at != std::string::npos; at = err.find(c.name, at)) {
        err.replace(at, std::string(c.name).size(), "utf8.txt");
      }
      EXPECT_EQ(err, expected.err) << c.name;
    }
  }
}

// A label's control characters are written as \xNN wherever the error is
// shown: on standard error and in the report's last line.
TEST(FileKind, ControlCharactersOfAnErrorAreShownAsEscapes) {
  TempDir dir;
  dir.Write("rock.txt", test::kHeader + "hbl\x01rim\x1b[2J\n43.5 1.2 12.5 0 0 15.5 0.25 1\x7f" +
                            "0.5 11.2 1.6 0.5\n0.2 0.2 0.58 0.7\n*\n");
  const BatchRun run = test::RunBatch(dir, {"rock.txt"});
  EXPECT_EQ(run.status, 1);
  const std::string report = ReadFile(dir.File("rock_o.txt"));
  for (const std::string& text : {run.err, report}) {
    EXPECT_TRUE(Contains(text, "\"1\\x7f0.5\" is not a number")) << text;
    for (char c : text) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 32) << text;
  }
  EXPECT_TRUE(Contains(report, "analysis \"hbl\\x01rim\\x1b[2J\"")) << report;
}

}  // namespace
}  // namespace pelorix
