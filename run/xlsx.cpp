// .xlsx workbooks (Office Open XML spreadsheets): a zip container read with
// libzip, its XML parts parsed with expat. Only what a table of analyses
// needs: the sheet names, the shared strings and each cell's text.
#include <expat.h>
#include <zip.h>

#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "run/io_error.h"
#include "run/table_input.h"

namespace pelorix {

namespace {

IoError NotAWorkbook(const std::string& path, const std::string& why) {
  return MakeIoError(kInvalidInput).SetFile(path).SetDetail("not a readable .xlsx workbook: " + why);
}

struct ZipCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
using Zip = std::unique_ptr<zip_t, ZipCloser>;

Zip OpenZip(const std::string& path) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &err);
  if (z == nullptr) {
    if (err == ZIP_ER_NOENT) throw MakeIoError(kFileNotFound).SetFile(path);
    if (err == ZIP_ER_OPEN || err == ZIP_ER_READ) throw ErrnoError(errno).SetFile(path);
    zip_error_t ze;
    zip_error_init_with_code(&ze, err);
    const std::string text = zip_error_strerror(&ze);
    zip_error_fini(&ze);
    throw NotAWorkbook(path, text);
  }
  return Zip(z);
}

// Streams one member of the container through an expat parser; false when
// the member does not exist.
bool ParseMember(zip_t* z, const std::string& path, const std::string& member, XML_Parser parser,
                 const std::exception_ptr* failure = nullptr) {
  zip_file_t* f = zip_fopen(z, member.c_str(), 0);
  if (f == nullptr) return false;
  char buffer[1 << 16];
  for (;;) {
    const zip_int64_t got = zip_fread(f, buffer, sizeof buffer);
    if (got < 0) {
      zip_fclose(f);
      throw NotAWorkbook(path, member + " cannot be read");
    }
    if (XML_Parse(parser, buffer, static_cast<int>(got), got == 0) == XML_STATUS_ERROR) {
      if (failure != nullptr && *failure) {
        zip_fclose(f);
        std::rethrow_exception(*failure);
      }
      const std::string why = member + ": " + XML_ErrorString(XML_GetErrorCode(parser));
      zip_fclose(f);
      throw NotAWorkbook(path, why);
    }
    if (got == 0) break;
  }
  zip_fclose(f);
  return true;
}

// The local part of an element or attribute name ("x:row" gives "row").
const char* Local(const char* name) {
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

const char* Attribute(const char** atts, const char* name) {
  for (int i = 0; atts[i] != nullptr; i += 2) {
    if (std::strcmp(Local(atts[i]), name) == 0) return atts[i + 1];
  }
  return nullptr;
}

struct Parser {
  XML_Parser p = XML_ParserCreate(nullptr);
  ~Parser() { XML_ParserFree(p); }
};

struct SheetEntry {
  std::string name, id, target;
};

struct WorkbookReader {
  std::vector<SheetEntry> sheets;
};

void WorkbookStart(void* data, const char* el, const char** atts) {
  auto* w = static_cast<WorkbookReader*>(data);
  if (std::strcmp(Local(el), "sheet") != 0) return;
  const char* name = Attribute(atts, "name");
  const char* id = nullptr;
  for (int i = 0; atts[i] != nullptr; i += 2) {
    // r:id (the relationship namespace); the plain "id" of older writers too.
    if (std::strcmp(Local(atts[i]), "id") == 0 && std::strchr(atts[i], ':') != nullptr) id = atts[i + 1];
  }
  if (name != nullptr) w->sheets.push_back({name, id ? id : "", ""});
}

void RelsStart(void* data, const char* el, const char** atts) {
  auto* w = static_cast<WorkbookReader*>(data);
  if (std::strcmp(Local(el), "Relationship") != 0) return;
  const char* id = Attribute(atts, "Id");
  const char* target = Attribute(atts, "Target");
  if (id == nullptr || target == nullptr) return;
  for (SheetEntry& s : w->sheets) {
    if (s.id == id) {
      std::string t = target;
      s.target = t[0] == '/' ? t.substr(1) : "xl/" + t;
    }
  }
}

std::vector<SheetEntry> ReadWorkbook(zip_t* z, const std::string& path) {
  WorkbookReader w;
  {
    Parser parser;
    XML_SetUserData(parser.p, &w);
    XML_SetStartElementHandler(parser.p, WorkbookStart);
    if (!ParseMember(z, path, "xl/workbook.xml", parser.p)) {
      throw NotAWorkbook(path, "it has no xl/workbook.xml");
    }
  }
  {
    Parser parser;
    XML_SetUserData(parser.p, &w);
    XML_SetStartElementHandler(parser.p, RelsStart);
    ParseMember(z, path, "xl/_rels/workbook.xml.rels", parser.p);
  }
  for (std::size_t k = 0; k < w.sheets.size(); ++k) {
    if (w.sheets[k].target.empty()) {
      w.sheets[k].target = "xl/worksheets/sheet" + std::to_string(k + 1) + ".xml";
    }
  }
  return w.sheets;
}

struct SharedStrings {
  std::vector<std::string> strings;
  std::string text;
  bool inSi = false, inT = false;
  int rPhDepth = 0;  // phonetic runs are not part of the text
};

void SharedStart(void* data, const char* el, const char**) {
  auto* s = static_cast<SharedStrings*>(data);
  const char* l = Local(el);
  if (std::strcmp(l, "si") == 0) {
    s->inSi = true;
    s->text.clear();
  } else if (std::strcmp(l, "rPh") == 0) {
    ++s->rPhDepth;
  } else if (std::strcmp(l, "t") == 0) {
    s->inT = true;
  }
}

void SharedEnd(void* data, const char* el) {
  auto* s = static_cast<SharedStrings*>(data);
  const char* l = Local(el);
  if (std::strcmp(l, "si") == 0) {
    s->strings.push_back(s->text);
    s->inSi = false;
  } else if (std::strcmp(l, "rPh") == 0) {
    --s->rPhDepth;
  } else if (std::strcmp(l, "t") == 0) {
    s->inT = false;
  }
}

void SharedText(void* data, const char* text, int len) {
  auto* s = static_cast<SharedStrings*>(data);
  if (s->inSi && s->inT && s->rPhDepth == 0) s->text.append(text, static_cast<std::size_t>(len));
}

struct SheetReader {
  const std::vector<std::string>* shared = nullptr;
  RowSink* sink = nullptr;
  std::vector<std::string> cells;
  long row = 0;
  long nextRow = 1;
  std::size_t column = 0;
  std::size_t nextColumn = 0;
  std::string type;
  std::string value;
  bool inValue = false;  // in <v>, or <t> of an inline string
  bool inRow = false;
  // An error of the receiver of the rows, which must not pass through expat.
  XML_Parser parser = nullptr;
  std::exception_ptr failure;
};

// "BC12" gives column 54 (from 0); npos without letters.
std::size_t ColumnOf(const char* ref) {
  std::size_t col = 0;
  bool any = false;
  for (; *ref >= 'A' && *ref <= 'Z'; ++ref) {
    col = col * 26 + static_cast<std::size_t>(*ref - 'A' + 1);
    any = true;
    if (col > 20000) return std::string::npos;
  }
  return any ? col - 1 : std::string::npos;
}

void SheetStart(void* data, const char* el, const char** atts) {
  auto* r = static_cast<SheetReader*>(data);
  const char* l = Local(el);
  if (std::strcmp(l, "row") == 0) {
    const char* number = Attribute(atts, "r");
    r->row = number ? std::atol(number) : r->nextRow;
    r->cells.clear();
    r->nextColumn = 0;
    r->inRow = true;
  } else if (std::strcmp(l, "c") == 0) {
    const char* ref = Attribute(atts, "r");
    const std::size_t col = ref ? ColumnOf(ref) : std::string::npos;
    r->column = col == std::string::npos ? r->nextColumn : col;
    const char* t = Attribute(atts, "t");
    r->type = t ? t : "n";
    r->value.clear();
  } else if (std::strcmp(l, "v") == 0 || std::strcmp(l, "t") == 0) {
    r->inValue = true;
  }
}

void SheetEnd(void* data, const char* el) {
  auto* r = static_cast<SheetReader*>(data);
  const char* l = Local(el);
  if (std::strcmp(l, "v") == 0 || std::strcmp(l, "t") == 0) {
    r->inValue = false;
  } else if (std::strcmp(l, "c") == 0) {
    std::string text;
    if (r->type == "s") {
      const long k = std::atol(r->value.c_str());
      if (k >= 0 && static_cast<std::size_t>(k) < r->shared->size()) text = (*r->shared)[k];
    } else if (r->type == "b") {
      text = r->value == "1" ? "TRUE" : "FALSE";
    } else {
      text = r->value;  // numbers as written, str and inlineStr as text
    }
    if (r->cells.size() <= r->column) r->cells.resize(r->column + 1);
    r->cells[r->column] = std::move(text);
    r->nextColumn = r->column + 1;
  } else if (std::strcmp(l, "row") == 0) {
    r->inRow = false;
    r->nextRow = r->row + 1;
    bool empty = true;
    for (const std::string& c : r->cells) empty = empty && c.empty();
    if (!empty) {
      try {
        r->sink->Row(r->row, r->cells);
      } catch (...) {
        r->failure = std::current_exception();
        XML_StopParser(r->parser, XML_FALSE);
      }
    }
  }
}

void SheetText(void* data, const char* text, int len) {
  auto* r = static_cast<SheetReader*>(data);
  if (r->inValue) r->value.append(text, static_cast<std::size_t>(len));
}

}  // namespace

std::vector<std::string> XlsxSheetNames(const std::string& path) {
  Zip z = OpenZip(path);
  std::vector<std::string> names;
  for (const SheetEntry& s : ReadWorkbook(z.get(), path)) names.push_back(s.name);
  return names;
}

void ReadXlsxSheet(const std::string& path, const std::string& sheet, RowSink& sink) {
  Zip z = OpenZip(path);
  const std::vector<SheetEntry> sheets = ReadWorkbook(z.get(), path);
  const SheetEntry* entry = nullptr;
  for (const SheetEntry& s : sheets) {
    if (s.name == sheet) entry = &s;
  }
  if (entry == nullptr) {
    std::string names;
    for (const SheetEntry& s : sheets) names += (names.empty() ? "" : ", ") + s.name;
    throw MakeIoError(kInvalidInput)
        .SetFile(path)
        .SetDetail("the workbook has no sheet named \"" + sheet + "\" (its sheets: " + names + ")");
  }
  SharedStrings shared;
  {
    Parser parser;
    XML_SetUserData(parser.p, &shared);
    XML_SetElementHandler(parser.p, SharedStart, SharedEnd);
    XML_SetCharacterDataHandler(parser.p, SharedText);
    ParseMember(z.get(), path, "xl/sharedStrings.xml", parser.p);
  }
  SheetReader reader;
  reader.shared = &shared.strings;
  reader.sink = &sink;
  Parser parser;
  reader.parser = parser.p;
  XML_SetUserData(parser.p, &reader);
  XML_SetElementHandler(parser.p, SheetStart, SheetEnd);
  XML_SetCharacterDataHandler(parser.p, SheetText);
  if (!ParseMember(z.get(), path, entry->target, parser.p, &reader.failure)) {
    throw NotAWorkbook(path, "the sheet \"" + sheet + "\" has no part " + entry->target);
  }
}

}  // namespace pelorix
