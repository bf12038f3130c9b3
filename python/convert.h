// What the bindings share: bytes of the user's files as Python text, errors
// and notices as records for the Python side (which raises InputError and
// InputWarning), the results table's numbers as arrays, and the options of
// the batch command from their Python spelling.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "calc/calibration.h"
#include "run/batch_options.h"
#include "run/input.h"
#include "run/io_error.h"
#include "run/notice.h"

namespace pelorix::python {

namespace py = pybind11;

// Labels and messages hold the input's bytes: text as UTF-8 when they are
// valid UTF-8, otherwise byte by byte as Latin-1 (as the window shows them).
py::str Text(const std::string& bytes);

// An IoError as a record: code, message, file, line, column, analysis,
// column_name, detail and text (the batch command's line).
py::dict ErrorRecord(const IoError& e, const std::string& input);

// Notices as the Python side takes them: (line, text, kind) with kind
// "warning", "info" or "site".
class NoticeList {
 public:
  void Add(const Notice& notice) { notices_.push_back(notice); }
  NoticeReceiver Receiver() {
    return [this](const Notice& n) { Add(n); };
  }
  py::list ToList() const;

 private:
  std::vector<Notice> notices_;
};

// Per-analysis warning texts, kept as indices into the few distinct texts so
// that a million analyses store a million small integers.
class WarningTexts {
 public:
  void Add(std::string_view text);
  // A numpy array of str objects, one shared object per distinct text.
  py::array ToArray() const;

 private:
  std::vector<std::string> distinct_{std::string()};
  std::map<std::string, std::uint32_t, std::less<>> ids_;
  std::vector<std::uint32_t> index_;
};

// The results table's numbers of n analyses: a C-ordered count x n array,
// one row per column, so that its transpose is a DataFrame's block without a
// copy.
py::array_t<double> ColumnBlock(std::size_t count, py::ssize_t n);

// The analyses' own sds of the eleven oxides as columns, as a table's sd
// columns give them: none, or kOxideCount columns of one length, weight per
// cent, NaN where none is given.
using SdColumnList = std::vector<py::array_t<double, py::array::forcecast>>;

// The first sd of the columns that the table reader would refuse in a cell
// (OxideSdProblem: outside 0 to 100 wt%, infinite), as (column from 0, row
// from 0, what is wrong); None when every sd is NaN or usable.
py::object FirstBadSd(const SdColumnList& sds);

// The sds of n analyses, read row by row without the GIL. Raises ValueError
// for columns of the wrong number or length, or holding an sd FirstBadSd
// finds (the Python side names its row and column first).
class OxideSdColumns {
 public:
  OxideSdColumns(const SdColumnList& sds, py::ssize_t n);
  // The sds of row i, in place of the error model where given.
  void Read(py::ssize_t i, OxideSds& sd) const;

 private:
  std::vector<const char*> base_;
  std::vector<py::ssize_t> stride_;  // bytes
};

// The batch command's options from Python's keyword arguments, over
// `options`: each keyword is an option's name without "--" and with '_' for
// '-' (garnet_mn for --garnet-mn). A str is the value as the command takes
// it, an int a count, a float the share R of an sd option rel:R, True sets a
// flag; None (and False) leave the option out. Each value is checked by its
// option's entry (run/option_description.h): ValueError in the command's
// words after the keyword and its option, "pairing (--pairing) takes mean,
// all or row, not x"; TypeError for a value of the wrong type.
BatchOptions KeywordOptions(const py::dict& keywords, BatchOptions options = BatchOptions());

// The input options among them (format and the table's).
InputOptions KeywordInputOptions(const py::dict& keywords);

// --amphibole-ferric's value ("midpoint", "min", "max", "none"); ValueError
// for another.
AmphiboleFerric AmphiboleFerricOption(const std::string& name);

// The calibration of a run: `calibration` with the amphibole's ferric-iron
// convention replaced when `ferric` names one (None keeps it).
Calibration WithFerric(const Calibration& calibration, const py::object& ferric);

void BindCalibration(py::module_& m);
void BindCalculate(py::module_& m);
void BindTables(py::module_& m);
void BindFiles(py::module_& m);
void BindSamples(py::module_& m);
void BindCrossCheck(py::module_& m);

}  // namespace pelorix::python
