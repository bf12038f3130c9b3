// pelorix._core: the calculation and the run layer for Python. The pure-Python
// package pelorix (python/pelorix) maps DataFrame columns onto these
// functions and turns their error records into exceptions.
#include "python/convert.h"

PYBIND11_MODULE(_core, m) {
  m.doc() = "The Pelorix calculation and run layer; use the package pelorix.";
  m.attr("version") = PELORIX_VERSION;
  pelorix::python::BindCalibration(m);
  pelorix::python::BindCalculate(m);
  pelorix::python::BindTables(m);
  pelorix::python::BindFiles(m);
  pelorix::python::BindSamples(m);
  pelorix::python::BindCrossCheck(m);
}
