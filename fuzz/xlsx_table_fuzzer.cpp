// libFuzzer target: .xlsx workbooks, read, converted and paired
// (run/xlsx.cpp, run/table_source.cpp, run/table_rows.cpp,
// run/table_pairing.cpp). An input that starts as a zip file
// ("PK\3\4") is the workbook itself; any other is the XML of its parts
// separated by NUL bytes, in the order of kParts, put into a container here,
// so that the mutations reach the XML rather than break the container.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "table_fuzz_common.h"

namespace {

const char* const kParts[] = {"xl/workbook.xml",          "xl/_rels/workbook.xml.rels",
                              "xl/sharedStrings.xml",     "xl/worksheets/sheet1.xml",
                              "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"};

void WriteParts(const std::string& path, const std::uint8_t* data, std::size_t size) {
  int err = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (z == nullptr) std::abort();
  std::size_t start = 0;
  for (const char* part : kParts) {
    if (start > size) break;
    const void* end = std::memchr(data + start, 0, size - start);
    const std::size_t stop = end ? static_cast<const std::uint8_t*>(end) - data : size;
    zip_source_t* source = zip_source_buffer(z, data + start, stop - start, 0);
    if (source == nullptr || zip_file_add(z, part, source, ZIP_FL_OVERWRITE) < 0) std::abort();
    start = stop + 1;
  }
  if (zip_close(z) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = pelorix::fuzz::InputPath(".xlsx");
  if (size >= 4 && std::memcmp(data, "PK\3\4", 4) == 0) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    WriteParts(path, data, size);
  }
  pelorix::fuzz::ConvertTable(path, {});
  return 0;
}
