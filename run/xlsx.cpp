// .xlsx workbooks (Office Open XML spreadsheets): a zip container read with
// libzip, its XML parts parsed with expat. Only what a table of analyses
// needs: the sheet names and states, the shared strings and each cell's
// value. Every part is streamed; the limits of run/table_limits.h bound what
// a part may hold once decompressed, so a small crafted file cannot fill the
// memory.
#include "run/xlsx.h"

#include <expat.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "run/file_kind.h"
#include "run/io_error.h"
#include "run/table_input.h"
#include "run/table_limits.h"

namespace pelorix {

namespace {

// For a container or part that cannot be read as a workbook at all; a fault in the contents of a
// readable one goes through SheetError, without the "not a readable" prefix.
IoError NotAWorkbook(const std::string& path, const std::string& why) {
  return MakeIoError(kInvalidInput).SetFile(path).SetDetail("not a readable .xlsx workbook: " + why);
}

IoError SheetError(const std::string& path, const std::string& detail) {
  return MakeIoError(kInvalidInput).SetFile(path).SetDetail(detail);
}

// The longest stretch of a part that expat may hold unparsed: one tag with
// its attributes, a comment. Markup of a real workbook is far shorter; a
// longer token is a crafted part that would otherwise be buffered whole.
constexpr long long kTokenBytes = 1 << 20;

// Whole MiB, rounded down: kTokenBytes gives "1 MiB", and anything smaller would read "0 MiB".
std::string MiB(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Owns one expat parser for one part. A finished parser takes no second document without a reset,
// so each part gets a new one.
struct Parser {
  XML_Parser p = XML_ParserCreate(nullptr);
  ~Parser() { XML_ParserFree(p); }
};

// What every part's handlers share: the parser, and an error raised inside
// them, which must not pass through expat: the parser is stopped and
// ParseMember raises it.
struct PartReader {
  XML_Parser parser = nullptr;
  std::exception_ptr failure;
  // Both are set anew by ParseMember for each part, as one reader may serve several parts.
  std::size_t elements = 0, elementLimit = 0;
  // Borrowed from ParseMember's arguments for the messages; they are valid only while that call
  // runs.
  const std::string* path = nullptr;
  const std::string* member = nullptr;
  void Fail(IoError error) {
    // The first error is kept: expat may still make a callback after the stop, and a later failure
    // must not replace the cause.
    if (!failure) failure = std::make_exception_ptr(std::move(error));
    XML_StopParser(parser, XML_FALSE);
  }
  // Counts an element; false (the parser stopped) past the limit.
  bool Count() {
    if (++elements <= elementLimit) return true;
    Fail(NotAWorkbook(*path, *member + " holds more XML elements than " +
                                 std::to_string(kXlsxElementsPerByte) +
                                 " per byte of its compressed size, which no spreadsheet writes"));
    return false;
  }
};

template <class Reader>
Reader* As(void* data) {
  // The user data was stored as a PartReader*, so the void* has to go back to exactly that type
  // before the step down to Reader.
  return static_cast<Reader*>(static_cast<PartReader*>(data));
}

}  // namespace

// Owns the open archive. zip_discard closes it without writing anything back; z stays null when
// zip_open fails, and the constructor's throw still destroys this object.
struct XlsxWorkbook::Container {
  zip_t* z = nullptr;
  ~Container() {
    if (z != nullptr) zip_discard(z);
  }
};

namespace {

// Streams one member of the container through the reader's parser; false
// when the member does not exist. Office parts declare no document type: a
// part that does is refused, so that no entity can expand.
bool ParseMember(zip_t* z, const std::string& path, const std::string& member,
                 PartReader& reader) {
  zip_stat_t st;
  zip_stat_init(&st);
  // The caller decides what a missing part means: the constructor refuses a workbook without
  // xl/workbook.xml and ReadSheet a sheet without its part, while absent relationships or shared
  // strings are accepted.
  if (zip_stat(z, member.c_str(), 0, &st) != 0) return false;
  const auto tooLarge = [&] {
    return NotAWorkbook(path, member + " is larger than " + MiB(kXlsxPartBytes) +
                                  " once decompressed");
  };
  // What the part may hold once decompressed: the limit, and no more than a
  // real part's compression allows, whatever its header says.
  std::size_t limit = kXlsxPartBytes;
  // The test also keeps the product below kXlsxPartBytes. The floor of 1 MiB lets a tiny, very
  // regular part expand beyond the ratio.
  if ((st.valid & ZIP_STAT_COMP_SIZE) != 0 && st.comp_size < kXlsxPartBytes / kXlsxPartRatio) {
    limit = std::max<std::size_t>(std::size_t{1} << 20, st.comp_size * kXlsxPartRatio);
  }
  const auto tooDense = [&] {
    return NotAWorkbook(path, member + " decompresses to more than " +
                                  std::to_string(kXlsxPartRatio) +
                                  " times its size, which no spreadsheet writes");
  };
  // The declared size refuses an oversized part before anything is decompressed. It may be absent
  // or untrue, so the loop below counts the real bytes too.
  if ((st.valid & ZIP_STAT_SIZE) != 0) {
    if (st.size > kXlsxPartBytes) throw tooLarge();
    if (st.size > limit) throw tooDense();
  }
  reader.elements = 0;
  reader.elementLimit = kXlsxElements;
  if ((st.valid & ZIP_STAT_COMP_SIZE) != 0) {
    // The element limit grows with the compressed size, so a large sheet may exceed kXlsxElements
    // while a small part may not.
    reader.elementLimit = std::max<std::size_t>(reader.elementLimit, st.comp_size * kXlsxElementsPerByte);
  }
  reader.path = &path;
  reader.member = &member;
  zip_file_t* f = zip_fopen(z, member.c_str(), 0);
  if (f == nullptr) throw NotAWorkbook(path, member + " cannot be read");
  // Closes the member on each way out, including the throws in the loop.
  struct Closer {
    zip_file_t* f;
    ~Closer() { zip_fclose(f); }
  } closer{f};
  XML_Parser parser = reader.parser;
  XML_SetUserData(parser, static_cast<PartReader*>(&reader));
  XML_SetStartDoctypeDeclHandler(
      parser, [](void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        PartReader* r = As<PartReader>(data);
        r->Fail(NotAWorkbook(*r->path, *r->member + " declares a document type, which workbooks "
                                                    "do not"));
      });
  char buffer[1 << 16];
  std::size_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
    if (got < 0) throw NotAWorkbook(path, member + " cannot be read");
    total += static_cast<std::size_t>(got);
    // Checked before the parser sees the bytes. The limit that was in force picks the message: the
    // fixed one or the one from the ratio.
    if (total > limit) throw limit == kXlsxPartBytes ? tooLarge() : tooDense();
    // The empty read at the end of the member is passed on as the final piece; that is how expat
    // reports a document cut off in the middle.
    if (XML_Parse(parser, buffer, static_cast<int>(got), got == 0) == XML_STATUS_ERROR) {
      // An error from a handler comes first: expat itself would only say that parsing was aborted.
      if (reader.failure) std::rethrow_exception(reader.failure);
      throw NotAWorkbook(path, member + ": " + XML_ErrorString(XML_GetErrorCode(parser)));
    }
    if (got == 0) break;
    // Markup not yet parsed: one tag, comment or instruction, held whole by
    // expat until it ends.
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    // The index is where the token being held begins. With 2,000,000 bytes fed and the index at
    // 900,000, the 1,100,000 pending bytes exceed 1,048,576 and the part is refused.
    if (at >= 0 && static_cast<long long>(total) - at > kTokenBytes) {
      throw NotAWorkbook(path, member + " holds markup longer than " + MiB(kTokenBytes) +
                                   " in one piece");
    }
  }
  return true;
}

// The local part of an element or attribute name ("x:row" gives "row").
const char* Local(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

// Expat gives names and values in turn, ended by a null. The value belongs to expat and lasts only
// for the handler's call, so whatever is kept has to be copied. Null means the attribute is
// absent, which differs from an empty value.
const char* Attribute(const char** atts, const char* name) {
  for (int i = 0; atts[i] != nullptr; i += 2) {
    if (std::strcmp(Local(atts[i]), name) == 0) return atts[i + 1];
  }
  return nullptr;
}

// A relationship's target as a member of the container: relative to xl/,
// or from the root when it starts with a slash.
std::string PartOf(const std::string& target) {
  // An empty target stays empty instead of becoming "xl/", so the constructor still gives the
  // sheet its default part.
  if (target.empty()) return target;
  // "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml"; "/xl/sharedStrings.xml" gives
  // "xl/sharedStrings.xml".
  return target[0] == '/' ? target.substr(1) : "xl/" + target;
}

// Filled in two passes: WorkbookStart lists the sheets, then RelsStart finds their parts. sheets
// and ids run in parallel, so both have to grow together.
struct WorkbookReader : PartReader {
  std::vector<XlsxSheet> sheets;
  std::vector<std::string> ids;
  std::string sharedPart;
};

void WorkbookStart(void* data, const char* el, const char** atts) {
  auto* w = As<WorkbookReader>(data);
  if (!w->Count()) return;
  if (std::strcmp(Local(el), "sheet") != 0) return;
  const char* name = Attribute(atts, "name");
  const char* id = nullptr;
  for (int i = 0; atts[i] != nullptr; i += 2) {
    // r:id (the relationship namespace); the plain "id" of older writers too.
    if (std::strcmp(Local(atts[i]), "id") == 0 && std::strchr(atts[i], ':') != nullptr) id = atts[i + 1];
  }
  // A sheet without a name could not be asked for by ReadSheet and is left out of the list.
  if (name == nullptr) return;
  const char* state = Attribute(atts, "state");
  XlsxSheet sheet;
  sheet.name = name;
  // Any state but "visible" counts as hidden, so "veryHidden" does too; no state means visible.
  sheet.hidden = state != nullptr && std::strcmp(state, "visible") != 0;
  w->sheets.push_back(std::move(sheet));
  w->ids.push_back(id ? id : "");
}

// Needs the sheets and ids from WorkbookStart, so the relationships have to be parsed after
// xl/workbook.xml.
void RelsStart(void* data, const char* el, const char** atts) {
  auto* w = As<WorkbookReader>(data);
  if (!w->Count()) return;
  if (std::strcmp(Local(el), "Relationship") != 0) return;
  const char* id = Attribute(atts, "Id");
  const char* target = Attribute(atts, "Target");
  const char* type = Attribute(atts, "Type");
  if (id == nullptr || target == nullptr) return;
  const std::string t = type ? type : "";
  // The type is a long URI whose beginning can vary; only its last 14 characters are compared.
  if (t.size() >= 14 && t.compare(t.size() - 14, 14, "/sharedStrings") == 0) {
    w->sharedPart = PartOf(target);
  }
  for (std::size_t k = 0; k < w->sheets.size(); ++k) {
    if (w->ids[k] == id) w->sheets[k].part = PartOf(target);
  }
}

// Collects all shared strings end to end in one text, with the end offset of each in ends. "Si"
// and "Fe2O3" give the text "SiFe2O3" and the ends 2 and 7. One long buffer avoids an allocation
// per string.
struct SharedStrings : PartReader {
  std::string* text;
  std::vector<std::uint32_t>* ends;
  std::size_t characters = 0;  // of the string being read
  bool inSi = false, inT = false;
  int rPhDepth = 0;  // phonetic runs are not part of the text
  // This path hides PartReader::path: ParseMember sets the base pointer, ReadSharedStrings this
  // copy.
  std::string path, part;

  void Fail(const std::string& detail) { PartReader::Fail(SheetError(path, detail)); }
};

void SharedStart(void* data, const char* el, const char**) {
  auto* s = As<SharedStrings>(data);
  if (!s->Count()) return;
  const char* l = Local(el);
  if (std::strcmp(l, "si") == 0) {
    s->inSi = true;
    // Reset for each string, not for each <t>: the runs of a formatted string are joined and count
    // together.
    s->characters = 0;
  } else if (std::strcmp(l, "rPh") == 0) {
    ++s->rPhDepth;
  } else if (std::strcmp(l, "t") == 0) {
    s->inT = true;
  }
}

void SharedEnd(void* data, const char* el) {
  auto* s = As<SharedStrings>(data);
  const char* l = Local(el);
  if (std::strcmp(l, "si") == 0) {
    if (s->ends->size() == kXlsxSharedStrings) {
      s->Fail("the workbook has more than " + std::to_string(kXlsxSharedStrings) +
              " shared strings (" + s->part + ")");
      return;
    }
    // An empty string also gets its end, equal to the one before; leaving it out would shift the
    // index of every later string.
    s->ends->push_back(static_cast<std::uint32_t>(s->text->size()));
    s->inSi = false;
  } else if (std::strcmp(l, "rPh") == 0) {
    --s->rPhDepth;
  } else if (std::strcmp(l, "t") == 0) {
    s->inT = false;
  }
}

void SharedText(void* data, const char* text, int len) {
  auto* s = As<SharedStrings>(data);
  // Takes only the text of a <t> inside an <si>, which leaves out white space between elements and
  // phonetic runs.
  if (!(s->inSi && s->inT && s->rPhDepth == 0)) return;
  for (int k = 0; k < len; ++k) {
    // Expat delivers UTF-8, possibly in several pieces. Counting the bytes that are not
    // continuation bytes counts characters: "é" has two bytes and counts once, however the text is
    // divided.
    if ((text[k] & 0xC0) != 0x80) ++s->characters;
  }
  if (s->characters > kTableCellCharacters) {
    // The number of strings finished so far is the index of this one, counted from 0 as the cells
    // count it.
    s->Fail("shared string " + std::to_string(s->ends->size()) + " holds more than " +
            std::to_string(kTableCellCharacters) + " characters, the most a cell holds");
    return;
  }
  // Tested before the append, so the buffer does not grow past the limit.
  if (s->text->size() + static_cast<std::size_t>(len) > kXlsxSharedStringBytes) {
    s->Fail("the shared strings hold more than " + MiB(kXlsxSharedStringBytes) + " of text (" +
            s->part + ")");
    return;
  }
  s->text->append(text, static_cast<std::size_t>(len));
}

// "BC12" gives column 54 (from 0); npos without letters or past XFD.
std::size_t ColumnOf(const char* ref) {
  std::size_t col = 0;
  bool any = false;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
    // The letters are digits from 1 to 26 without a zero: B is 2, then C gives 2 * 26 + 3 = 55,
    // which is column 54 from 0.
    col = col * 26 + static_cast<std::size_t>(*ref - 'A' + 1);
    any = true;
    // Stopping inside the loop keeps a long run of letters from overflowing col.
    if (col > kTableRowCells) return std::string::npos;
  }
  return any ? col - 1 : std::string::npos;
}

// "A".."XFD" for column 0..16383.
std::string ColumnName(std::size_t col) {
  std::string name;
  // The reverse of ColumnOf: for column 54, c = 55 gives "C", then c = 2 gives "B" in front of it,
  // and c = 0 ends the loop.
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

// The state of one sheet as its elements pass: SheetStart opens a row or cell, SheetText gathers
// the cell's value, and SheetEnd turns it into text and hands each finished row to the sink. Only
// one row is held at a time.
struct SheetReader : PartReader {
  // Hides PartReader::path, which ParseMember sets through its base reference; ReadSheet has to
  // set this one, because Fail below reads it.
  const std::string* path = nullptr;
  const std::string* sheet = nullptr;
  const std::string* sharedText = nullptr;
  const std::vector<std::uint32_t>* sharedEnds = nullptr;
  RowSink* sink = nullptr;
  std::size_t columns = 0;  // the cells the sink reads
  std::vector<std::string> cells;
  long row = 0;
  long lastRow = 0;  // the previous row's number
  std::size_t column = 0;
  // Where a cell without a reference goes, and the lowest column the next cell may name.
  std::size_t nextColumn = 0;
  std::string type;
  std::string value;
  std::size_t characters = 0;
  bool inValue = false;  // in <v>, or <t> of an inline string
  bool hasValue = false;
  bool hasFormula = false;
  int rPhDepth = 0;
  bool inRow = false;

  std::string Cell() const {
    return "cell " + ColumnName(column) + std::to_string(row) + " of sheet " + *sheet;
  }
  using PartReader::Fail;
  void Fail(const std::string& detail) {
    IoError e = SheetError(*path, detail);
    // Row 0 stands for no place: SheetStart sets it before errors that belong to no valid row.
    if (row > 0) e.SetTablePlace(row, "sheet " + *sheet + ", row " + std::to_string(row));
    Fail(std::move(e));
  }
};

// A row number of the r attribute: digits only, from 1 to the last row.
long RowNumber(const char* text) {
  long n = 0;
  const char* end = text + std::strlen(text);
  const auto [ptr, ec] = std::from_chars(text, end, n);
  // Each test catches a different fault: "x" or a number too large for long sets ec, "12a" stops
  // before the end, and "0" or "-3" falls below 1.
  if (ec != std::errc() || ptr != end || n < 1 || n > kTableLastRow) return -1;
  return n;
}

void SheetStart(void* data, const char* el, const char** atts) {
  auto* r = As<SheetReader>(data);
  if (r->failure || !r->Count()) return;
  const char* l = Local(el);
  if (std::strcmp(l, "row") == 0) {
    const char* number = Attribute(atts, "r");
    // A row without a number follows the one before: after row 5 it is row 6.
    long n = r->lastRow + 1;
    if (number != nullptr) {
      n = RowNumber(number);
      if (n < 0) {
        // Otherwise the error would be placed at the previous row.
        r->row = 0;
        r->Fail("sheet " + *r->sheet + ": \"" + std::string(number).substr(0, 40) +
                "\" is not a row number (1 to " + std::to_string(kTableLastRow) + ")");
        return;
      }
    }
    // Rows may leave gaps but have to ascend, as the sink gets each one as soon as it ends.
    // lastRow starts at 0, so the first row passes from 1 on.
    if (n <= r->lastRow) {
      r->row = n;
      r->Fail(n == r->lastRow ? "the sheet gives row " + std::to_string(n) + " twice"
                              : "the sheet gives row " + std::to_string(n) + " after row " +
                                    std::to_string(r->lastRow));
      return;
    }
    // Only a row without a number can get here, since RowNumber has already bounded the written
    // ones.
    if (n > kTableLastRow) {
      r->row = 0;
      r->Fail("sheet " + *r->sheet + " has rows past row " + std::to_string(kTableLastRow));
      return;
    }
    r->row = n;
    r->cells.clear();
    r->nextColumn = 0;
    r->inRow = true;
  } else if (std::strcmp(l, "c") == 0) {
    const char* ref = Attribute(atts, "r");
    std::size_t col = r->nextColumn;
    if (ref != nullptr) {
      col = ColumnOf(ref);
      if (col == std::string::npos) col = r->nextColumn;
    }
    r->column = col;
    if (col >= kTableRowCells) {
      r->Fail("sheet " + *r->sheet + ", row " + std::to_string(r->row) + " has cells past column " +
              ColumnName(kTableRowCells - 1));
      return;
    }
    // Cells go from left to right, with gaps allowed. After column 2, nextColumn is 3, so a cell
    // that names column 2 again is refused instead of overwriting the first.
    if (col < r->nextColumn) {
      r->Fail("the sheet gives " + r->Cell() + " twice");
      return;
    }
    const char* t = Attribute(atts, "t");
    // A cell without a type is a number, which SheetEnd passes on as written.
    r->type = t ? t : "n";
    r->value.clear();
    r->characters = 0;
    // Cleared for each cell, or the formula of one cell would make the next look as if its result
    // were missing.
    r->hasValue = r->hasFormula = false;
  } else if (std::strcmp(l, "rPh") == 0) {
    ++r->rPhDepth;
  } else if (std::strcmp(l, "f") == 0) {
    r->hasFormula = true;
  } else if (std::strcmp(l, "v") == 0 || (std::strcmp(l, "t") == 0 && r->rPhDepth == 0)) {
    r->inValue = true;
    // Set by the element, not by its text: a formula with an empty <v/> has a result, the empty
    // string.
    r->hasValue = true;
  }
}

void SheetEnd(void* data, const char* el) {
  auto* r = As<SheetReader>(data);
  // Expat may still report the end of an empty element such as <c/> after its start handler
  // stopped the parser; such a cell must not be processed.
  if (r->failure) return;
  const char* l = Local(el);
  if (std::strcmp(l, "v") == 0 || std::strcmp(l, "t") == 0) {
    r->inValue = false;
  } else if (std::strcmp(l, "rPh") == 0) {
    --r->rPhDepth;
  } else if (std::strcmp(l, "c") == 0) {
    // Moved on before any return below, so that the position is right after empty and unread cells
    // too.
    r->nextColumn = r->column + 1;
    std::string text;
    std::string missing;
    // The formula is not calculated here; only the result saved with it can be read.
    if (r->hasFormula && !r->hasValue) {
      missing = r->Cell() + " holds a formula saved without its result (open the workbook in a "
                            "spreadsheet program and save it again)";
    } else if (r->type == "s") {
      std::size_t k = 0;
      const char* begin = r->value.data();
      const char* end = begin + r->value.size();
      const auto [ptr, ec] = std::from_chars(begin, end, k);
      // The index has to be digits through to the end and lie within the list; the bound protects
      // the lookups in sharedEnds below.
      if (ec != std::errc() || ptr != end || k >= r->sharedEnds->size()) {
        missing = r->Cell() + " names shared string \"" + r->value.substr(0, 20) +
                  "\", which the workbook does not have";
      } else {
        // With the ends 2 and 7, index 1 starts at 2 and takes 5 bytes; index 0 has no end before
        // it and starts at 0.
        const std::size_t from = k == 0 ? 0 : (*r->sharedEnds)[k - 1];
        text.assign(*r->sharedText, from, (*r->sharedEnds)[k] - from);
      }
    } else if (r->type == "b") {
      text = r->value == "1" ? "TRUE" : "FALSE";
    } else {
      text = r->value;  // numbers as written, str and inlineStr as text
    }
    // A cell beyond the sink's columns is dropped here, so a missing value there is not reported.
    if (r->column >= r->columns) return;
    if (!missing.empty()) {
      // The sink decides about a cell whose value is missing: true keeps it as an empty cell,
      // false ends the reading with this message.
      if (!r->sink->CellWithoutValue(r->column, missing)) {
        r->Fail(missing);
        return;
      }
    } else if (text.empty()) {
      return;
    }
    // Columns passed over become empty strings: a row with only column 2 filled has three cells.
    // Empty cells at the end are not added, so the sink may get fewer cells than Columns().
    if (r->cells.size() <= r->column) r->cells.resize(r->column + 1);
    r->cells[r->column] = std::move(text);
  } else if (std::strcmp(l, "row") == 0) {
    r->inRow = false;
    // Set before the return for an empty row, so blank rows count in the order check and in the
    // numbering too.
    r->lastRow = r->row;
    bool empty = true;
    for (const std::string& c : r->cells) empty = empty && c.empty();
    // Rows without any text do not reach the sink, which sees them only as gaps in the row
    // numbers.
    if (empty) return;
    try {
      r->sink->Row(r->row, r->cells);
      // Asked again after each row, as the sink may want a different number of columns once it has
      // seen one.
      r->columns = r->sink->Columns();
    } catch (...) {
      // An exception from the sink must not unwind through expat's C code. It is kept unchanged,
      // and ParseMember raises it again.
      if (!r->failure) r->failure = std::current_exception();
      XML_StopParser(r->parser, XML_FALSE);
    }
  }
}

void SheetText(void* data, const char* text, int len) {
  auto* r = As<SheetReader>(data);
  if (!r->inValue || r->failure) return;
  for (int k = 0; k < len; ++k) {
    if ((text[k] & 0xC0) != 0x80) ++r->characters;
  }
  // The count runs over all pieces and runs of the cell and is tested before the append, which
  // bounds value.
  if (r->characters > kTableCellCharacters) {
    r->Fail(r->Cell() + " holds more than " + std::to_string(kTableCellCharacters) +
            " characters, the most a cell holds");
    return;
  }
  r->value.append(text, static_cast<std::size_t>(len));
}

}  // namespace

XlsxWorkbook::XlsxWorkbook(const std::string& path) : path_(path), zip_(new Container) {
  int err = 0;
  zip_->z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (zip_->z == nullptr) {
    if (err == ZIP_ER_NOENT) throw MakeIoError(kFileNotFound).SetFile(path);
    // libzip leaves the system's reason in errno, so it is taken before another call can change
    // it.
    if (err == ZIP_ER_OPEN || err == ZIP_ER_READ) throw ErrnoError(errno).SetFile(path);
    // A file of another kind is named for what it is.
    const FileStart kind = RecogniseFileStart(ReadFileStart(path), FileNamePart(path));
    // Text and damaged ZIP files fall through to libzip's own message.
    if (!kind.IsText() && !kind.zip) {
      throw MakeIoError(kInvalidInput).SetFile(path).SetDetail(NotTextDetail(kind, "a workbook"));
    }
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    // Copied, because the message belongs to ze and ends with zip_error_fini.
    const std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw NotAWorkbook(path, text);
  }
  // One reader serves both parts below, so the relationships can be matched with the sheets
  // already listed.
  WorkbookReader w;
  {
    Parser parser;
    w.parser = parser.p;
    XML_SetStartElementHandler(parser.p, WorkbookStart);
    if (!ParseMember(zip_->z, path, "xl/workbook.xml", w)) {
      // A .docx or another ZIP file.
      throw MakeIoError(kInvalidInput)
          .SetFile(path)
          .SetDetail("it is a ZIP file that is not a workbook (it has no xl/workbook.xml)");
    }
  }
  {
    Parser parser;
    w.parser = parser.p;
    XML_SetStartElementHandler(parser.p, RelsStart);
    // The result is not needed: without relationships the sheets keep empty parts and get the
    // default names below.
    ParseMember(zip_->z, path, "xl/_rels/workbook.xml.rels", w);
  }
  for (std::size_t k = 0; k < w.sheets.size(); ++k) {
    if (w.sheets[k].part.empty()) {
      // A sheet that no relationship placed gets a part by its position: the second becomes
      // "xl/worksheets/sheet2.xml".
      w.sheets[k].part = "xl/worksheets/sheet" + std::to_string(k + 1) + ".xml";
    }
  }
  sheets_ = std::move(w.sheets);
  // Without such a relationship, sharedPart_ keeps the value it had.
  if (!w.sharedPart.empty()) sharedPart_ = w.sharedPart;
}

XlsxWorkbook::~XlsxWorkbook() = default;

void XlsxWorkbook::ReadSharedStrings() {
  // The strings belong to the whole workbook: the first ReadSheet loads them and later ones use
  // the same text.
  if (sharedRead_) return;
  sharedRead_ = true;
  SharedStrings shared;
  Parser parser;
  shared.parser = parser.p;
  shared.text = &sharedText_;
  shared.ends = &sharedEnds_;
  shared.path = path_;
  shared.part = sharedPart_;
  XML_SetElementHandler(parser.p, SharedStart, SharedEnd);
  XML_SetCharacterDataHandler(parser.p, SharedText);
  // A workbook with inline strings only may have no shared strings at all.
  ParseMember(zip_->z, path_, sharedPart_, shared);
}

// Rows go to the sink while the part is being parsed, so when this raises, the sink may already
// hold the rows before the fault.
void XlsxWorkbook::ReadSheet(const std::string& name, RowSink& sink) {
  const XlsxSheet* entry = nullptr;
  for (const XlsxSheet& s : sheets_) {
    if (s.name == name) entry = &s;
  }
  if (entry == nullptr) {
    std::string names;
    for (const XlsxSheet& s : sheets_) names += (names.empty() ? "" : ", ") + s.name;
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetDetail("the workbook has no sheet named \"" + name + "\" (its sheets: " + names + ")");
  }
  // Has to come before the sheet, as SheetEnd looks up each shared string at once.
  ReadSharedStrings();
  SheetReader reader;
  Parser parser;
  reader.parser = parser.p;
  reader.path = &path_;
  reader.sheet = &entry->name;
  reader.sharedText = &sharedText_;
  reader.sharedEnds = &sharedEnds_;
  reader.sink = &sink;
  reader.columns = sink.Columns();
  XML_SetElementHandler(parser.p, SheetStart, SheetEnd);
  XML_SetCharacterDataHandler(parser.p, SheetText);
  if (!ParseMember(zip_->z, path_, entry->part, reader)) {
    throw NotAWorkbook(path_, "the sheet \"" + name + "\" has no part " + entry->part);
  }
}

// Opening the workbook parses only its list of sheets and the relationships, so the names cost no
// reading of cells.
std::vector<std::string> XlsxSheetNames(const std::string& path) {
  XlsxWorkbook book(path);
  std::vector<std::string> names;
  for (const XlsxSheet& s : book.Sheets()) names.push_back(s.name);
  return names;
}

// For a single sheet: the workbook and its shared strings are released on return, so reading
// several sheets this way loads them each time.
void ReadXlsxSheet(const std::string& path, const std::string& sheet, RowSink& sink) {
  XlsxWorkbook book(path);
  book.ReadSheet(sheet, sink);
}

}  // namespace pelorix
