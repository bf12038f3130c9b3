// The inputs the module reads, for the page (Embind): the text input's
// extension and the table formats' (run/table_source.h), without their dots.
// The page sets its file chooser's accept list and the drop zone's hint from
// them when its worker is ready.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <string>

#include "run/table_source.h"

namespace pelorix::web {

namespace {

using emscripten::val;

// {text: "txt", tables: ["csv", "tsv", "xlsx"]}
val InputFormats() {
  val tables = val::array();
  for (const TableFormat& format : TableFormats()) {
    tables.call<void>("push", std::string(format.extension));
  }
  val formats = val::object();
  formats.set("text", std::string(kTextInputExtension));
  formats.set("tables", tables);
  return formats;
}

}  // namespace

EMSCRIPTEN_BINDINGS(pelorix_table_formats) {
  emscripten::function("inputFormats", &InputFormats);
}

}  // namespace pelorix::web
