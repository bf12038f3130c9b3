/*
 * Builds spreadsheet files along two independent paths. One hands rows of text to libxlsxwriter,
 * which produces the whole workbook. The other assembles XML strings: rows become sheet XML, the
 * sheets and an optional shared-strings text become a list of zip members, and a byte-level zip
 * writer packs that list using zlib. Since the members pass through the caller's hands as plain
 * data, a test can change any of them before the container is written. Nothing is kept between
 * calls except the shared-strings vector, which the caller owns and must serialize after the last
 * sheet has been added to it.
 */
#include "xlsx_fixture.h"

#include <xlsxwriter.h>
#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>

namespace pelorix::test {

bool WriteXlsx(const std::string& path, const std::vector<Sheet>& sheets) {
  lxw_workbook* book = workbook_new(path.c_str());
  if (book == nullptr) return false;
  for (const Sheet& sheet : sheets) {
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.first.c_str());
    for (std::size_t r = 0; r < sheet.second.size(); ++r) {
      const auto& row = sheet.second[r];
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string& cell = row[c];
        // Skipping still advances c, so the cells after a gap keep their own columns.
        if (cell.empty()) continue;
        char* end = nullptr;
        const double value = std::strtod(cell.c_str(), &end);
        const auto rr = static_cast<lxw_row_t>(r);
        const auto cc = static_cast<lxw_col_t>(c);
        // A number must use up the whole cell: "1e3" is written as 1000, while "12abc" stops at
        // the a and goes out as a string. The first test catches text where strtod consumed
        // nothing.
        if (end != cell.c_str() && *end == '\0') {
          worksheet_write_number(ws, rr, cc, value, nullptr);
        } else {
          worksheet_write_string(ws, rr, cc, cell.c_str(), nullptr);
        }
      }
    }
  }
  // libxlsxwriter assembles and writes the file only on close, which also frees the workbook, so
  // an unwritable path shows up here.
  return workbook_close(book) == LXW_NO_ERROR;
}

// Blank lines are dropped, so a row's index can differ from its line number in the text.
std::vector<std::vector<std::string>> SplitCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    // A last line without a newline ends at the text's end; start then becomes size + 1 and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    start = end + 1;
    if (line.empty()) continue;
    std::vector<std::string> cells;
    std::size_t p = 0;
    // A line with n commas gives n + 1 cells, empty ones included: "a,,b," yields "a", "", "b" and
    // "".
    for (;;) {
      const std::size_t comma = line.find(',', p);
      cells.push_back(line.substr(p, comma == std::string::npos ? std::string::npos : comma - p));
      if (comma == std::string::npos) break;
      p = comma + 1;
    }
    rows.push_back(std::move(cells));
  }
  return rows;
}

namespace {

// Raw deflate of text; flush Z_FULL_FLUSH leaves the stream open and
// byte-aligned with no reference back, so that pieces can be joined.
std::string Deflate(const std::string& text, int flush) {
  z_stream z{};
  // Negative window bits select raw deflate without the zlib header and trailer, which is the form
  // a zip member holds.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // One deflate call has to take everything, so the buffer is sized for the worst case, with some
  // room beyond the bound for the flush marker.
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, flush);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// Appends the low bytes of value, least significant first, as zip fields require; 0x21 in two
// bytes becomes 21 00. Higher bits that don't fit are dropped.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int k = 0; k < bytes; ++k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
}

}  // namespace

bool WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  std::string directory;
  std::uint64_t offset = 0;
  bool ok = true;
  for (const ZipMember& m : members) {
    // The repeats in chunks of about 1 MiB, each deflated once.
    std::uint64_t perChunk = 0, chunks = 0, rest = m.repeats;
    std::string chunk, chunkData;
    if (!m.body.empty() && m.repeats > 0) {
      // At least one body per chunk, even when the body exceeds 1 MiB. With a 100-byte body and
      // 25000 repeats, perChunk is 10485, chunks is 2 and rest is 4030.
      perChunk = std::max<std::uint64_t>(1, (1u << 20) / m.body.size());
      chunks = m.repeats / perChunk;
      rest = m.repeats % perChunk;
      // With fewer repeats than fill a chunk, chunk stays empty and all of them go into restText.
      for (std::uint64_t k = 0; k < perChunk && chunks > 0; ++k) chunk += m.body;
      chunkData = Deflate(chunk, Z_FULL_FLUSH);
    }
    std::string restText;
    for (std::uint64_t k = 0; k < rest; ++k) restText += m.body;
    if (m.stored) chunkData = chunk;
    const std::string headData = m.stored ? m.head : Deflate(m.head, Z_FULL_FLUSH);
    const std::string restData = m.stored ? restText : Deflate(restText, Z_FULL_FLUSH);
    // Only the tail finishes the stream. Head, chunks and rest end in a full flush, so the joined
    // pieces read as one deflate stream; even an empty tail must be deflated to supply the final
    // block.
    const std::string tailData = m.stored ? m.tail : Deflate(m.tail, Z_FINISH);
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(m.head.data()), static_cast<uInt>(m.head.size()));
    const uLong chunkCrc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data()), static_cast<uInt>(chunk.size()));
    // The checksum covers the uncompressed content. Combining the chunk's CRC repeatedly gives it
    // without building or rereading the repeated text.
    for (std::uint64_t k = 0; k < chunks; ++k) crc = crc32_combine(crc, chunkCrc, static_cast<z_off_t>(chunk.size()));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(restText.data()), static_cast<uInt>(restText.size())), static_cast<z_off_t>(restText.size()));
    crc = crc32_combine(crc, crc32(0, reinterpret_cast<const Bytef*>(m.tail.data()), static_cast<uInt>(m.tail.size())), static_cast<z_off_t>(m.tail.size()));
    const std::uint64_t size = m.head.size() + chunks * chunk.size() + restText.size() + m.tail.size();
    const std::uint64_t packed = headData.size() + chunks * chunkData.size() + restData.size() + tailData.size();
    const auto declared = static_cast<std::uint32_t>(m.declaredSize != 0 ? m.declaredSize : size);
    // The local header and the directory entry share this run of fields, so one function keeps
    // them identical, including a false declared size.
    const auto fields = [&](std::string& h) {
      Put(h, 20, 2);  // version needed
      Put(h, 0, 2);   // flags
      Put(h, m.stored ? 0 : 8, 2);  // stored or deflated
      Put(h, 0, 2);   // time
      Put(h, 0x21, 2);  // 1980-01-01
      Put(h, static_cast<std::uint32_t>(crc), 4);
      Put(h, static_cast<std::uint32_t>(packed), 4);
      Put(h, declared, 4);
      Put(h, static_cast<std::uint32_t>(m.name.size()), 2);
      Put(h, 0, 2);  // extra
    };
    std::string local;
    Put(local, 0x04034b50, 4);
    fields(local);
    local += m.name;
    Put(directory, 0x02014b50, 4);
    Put(directory, 20, 2);  // made by
    fields(directory);
    Put(directory, 0, 2);  // comment
    Put(directory, 0, 2);  // disk
    Put(directory, 0, 2);  // internal attributes
    Put(directory, 0, 4);  // external attributes
    // The position of this member's local header, so it must be taken before offset advances
    // below.
    Put(directory, static_cast<std::uint32_t>(offset), 4);
    directory += m.name;
    // After a failed write, ok stays false and the remaining writes are skipped.
    ok = ok && std::fwrite(local.data(), 1, local.size(), f) == local.size();
    ok = ok && std::fwrite(headData.data(), 1, headData.size(), f) == headData.size();
    for (std::uint64_t k = 0; k < chunks && ok; ++k) {
      ok = std::fwrite(chunkData.data(), 1, chunkData.size(), f) == chunkData.size();
    }
    ok = ok && std::fwrite(restData.data(), 1, restData.size(), f) == restData.size();
    ok = ok && std::fwrite(tailData.data(), 1, tailData.size(), f) == tailData.size();
    offset += local.size() + packed;
  }
  std::string end;
  Put(end, 0x06054b50, 4);
  Put(end, 0, 2);
  Put(end, 0, 2);
  Put(end, static_cast<std::uint32_t>(members.size()), 2);
  Put(end, static_cast<std::uint32_t>(members.size()), 2);
  Put(end, static_cast<std::uint32_t>(directory.size()), 4);
  // After the loop, offset is the end of the last member, which is where the directory starts.
  Put(end, static_cast<std::uint32_t>(offset), 4);
  Put(end, 0, 2);
  ok = ok && std::fwrite(directory.data(), 1, directory.size(), f) == directory.size();
  ok = ok && std::fwrite(end.data(), 1, end.size(), f) == end.size();
  // Closing comes first so that the file is closed even after a failure, and an error while
  // flushing also counts.
  return std::fclose(f) == 0 && ok;
}

namespace {

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else out += c;
  }
  return out;
}

// Letters have no zero digit, hence the c - 1 at each step: column 0 is A, 25 is Z, and 26 gives A
// twice, AA.
std::string ColumnLetters(std::size_t col) {
  std::string name;
  for (std::size_t c = col + 1; c > 0; c = (c - 1) / 26) {
    name.insert(name.begin(), static_cast<char>('A' + (c - 1) % 26));
  }
  return name;
}

}  // namespace

std::string SharedStringsXml(const std::vector<std::string>& strings) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<sst xmlns=\""
                    "http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (const std::string& s : strings) xml += "<si><t>" + Escaped(s) + "</t></si>";
  return xml + "</sst>";
}

std::string SheetXml(const std::vector<std::vector<std::string>>& rows,
                     std::vector<std::string>* shared) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::string number = std::to_string(r + 1);
    xml += "<row r=\"" + number + "\">";
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      const std::string& cell = rows[r][c];
      if (cell.empty()) continue;
      const std::string ref = ColumnLetters(c) + number;
      char* end = nullptr;
      std::strtod(cell.c_str(), &end);
      if (end != cell.c_str() && *end == '\0') {
        xml += "<c r=\"" + ref + "\"><v>" + cell + "</v></c>";
      } else if (shared != nullptr) {
        // The cell holds the zero-based index its text is about to get. Passing the same vector
        // for several sheets continues the numbering, and repeated text gets a new entry each
        // time.
        xml += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(shared->size()) + "</v></c>";
        // Kept unescaped, because SharedStringsXml escapes it later.
        shared->push_back(cell);
      } else {
        xml += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + Escaped(cell) + "</t></is></c>";
      }
    }
    xml += "</row>";
  }
  return xml + "</sheetData></worksheet>";
}

std::vector<ZipMember> WorkbookParts(const std::vector<RawSheet>& sheets,
                                     const std::string& sharedStrings,
                                     const std::string& sharedName) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::string book = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<workbook xmlns=\"" + main +
                     "\" xmlns:r=\"" + rel + "\"><sheets>";
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Relationships xmlns=\""
                     "http://schemas.openxmlformats.org/package/2006/relationships\">";
  std::vector<ZipMember> parts;
  for (std::size_t k = 0; k < sheets.size(); ++k) {
    // This number ties together the sheet's id, its relationship and its part name, so all three
    // must come from the same n.
    const std::string n = std::to_string(k + 1);
    book += "<sheet name=\"" + Escaped(sheets[k].name) + "\" sheetId=\"" + n + "\"" +
            (sheets[k].hidden ? " state=\"hidden\"" : "") + " r:id=\"rId" + n + "\"/>";
    rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + rel +
            "/worksheet\" Target=\"worksheets/sheet" + n + ".xml\"/>";
    ZipMember sheet;
    sheet.name = "xl/worksheets/sheet" + n + ".xml";
    sheet.head = sheets[k].xml;
    parts.push_back(sheet);
  }
  if (!sharedStrings.empty()) {
    // The fixed id stays distinct from the sheets' ids while there are fewer than 99 sheets.
    rels += "<Relationship Id=\"rId99\" Type=\"" + rel +
            "/sharedStrings\" Target=\"" + sharedName + "\"/>";
    ZipMember shared;
    shared.name = "xl/" + sharedName;
    shared.head = sharedStrings;
    parts.push_back(shared);
  }
  ZipMember workbook;
  workbook.name = "xl/workbook.xml";
  workbook.head = book + "</sheets></workbook>";
  ZipMember relations;
  relations.name = "xl/_rels/workbook.xml.rels";
  relations.head = rels + "</Relationships>";
  // These two go in front, so the sheet at index k ends up at k + 2 in the result.
  parts.insert(parts.begin(), {workbook, relations});
  return parts;
}

}  // namespace pelorix::test
