// make_xlsx OUT.xlsx SHEET=FILE.csv...: a workbook of one sheet per plain
// comma-separated file, for the examples (tests write theirs directly).
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xlsx_fixture.h"

int main(int argc, char** argv) {
  // Exit status 2 means a malformed command line, 1 a file that could not be read or written.
  if (argc < 3) {
    std::fputs("usage: make_xlsx OUT.xlsx SHEET=FILE.csv...\n", stderr);
    return 2;
  }
  std::vector<pelorix::test::Sheet> sheets;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    // The first '=' splits the argument, so a path may contain one but a sheet name may not:
    // A=b=c.csv is sheet A from b=c.csv.
    const std::size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "make_xlsx: %s is not SHEET=FILE.csv\n", argv[i]);
      return 2;
    }
    std::ifstream in(arg.substr(eq + 1), std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "make_xlsx: cannot read %s\n", arg.substr(eq + 1).c_str());
      return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    sheets.push_back({arg.substr(0, eq), pelorix::test::SplitCsv(text.str())});
  }
  // Reached only after every input was read, so a bad argument stops the run before WriteXlsx is
  // called.
  return pelorix::test::WriteXlsx(argv[1], sheets) ? 0 : 1;
}
