// The one check of outputs before anything is written, for every front end:
// the batch command, Python's run(), the window's Save As and the diagram's
// Save Table and Save Image.
#pragma once

#include <string>
#include <vector>

namespace pelorix {

// The kinds of file Pelorix writes. An output of one kind replaces a file of
// its own kind (a rerun replaces its own outputs), never one of another kind
// without force; kAny (the window's image) replaces any of them.
enum class OutputKind {
  kAny,
  kReport,
  kResultsTable,
  kFormulasTable,
  kSampleTable,
  kConvertedInput,  // --save-input: a table's analyses as a text input
  kMethodsText,     // --methods: the methods text of a run
};

struct PlannedOutput {
  std::string path;
  std::string kind;  // "the report of rock.txt", "the table", "the image"
  OutputKind type = OutputKind::kAny;
};

struct OutputPlan {
  std::vector<std::string> inputs;      // the inputs of the run
  std::vector<PlannedOutput> outputs;   // what is about to be written
  // Replace existing files that are not Pelorix reports or results tables
  // (--force; in the window, a confirmed file dialog).
  bool force = false;
  // How the front end says force, for the refusal of a file not Pelorix's.
  std::string forceHint = "--force replaces it";
};

struct OutputRefusal {
  enum Reason { kIsInput, kSameFile, kNotPelorixFile } reason;
  std::string text;
};

// What is refused, one sentence each, empty when everything may be written:
// an output that is an input ("rock.csv would be both the input rock.csv and
// the table"), two outputs in one file (devices and pipes are written in
// place and never count as one file), and, without force, an existing file
// that is not a Pelorix output, or is one of another kind.
std::vector<OutputRefusal> OutputRefusals(const OutputPlan& plan);

}  // namespace pelorix
