// The options' description for the page: the same list from which the batch
// command reads its arguments, as JSON (run/option_description.h), so that
// the page builds its form from it and hands the run batch option arguments.
#include <emscripten/bind.h>

#include <string>

#include "run/option_description.h"

EMSCRIPTEN_BINDINGS(pelorix_options) {
  emscripten::function("optionDescription", &pelorix::OptionDescriptionJson);
}
