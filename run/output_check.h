// What the front ends check before they write a report or a table: whether a
// file is one of Pelorix's own outputs, and whether two paths are one file.
#pragma once

#include <optional>
#include <string>

#include "run/output_plan.h"

namespace pelorix {

// The first line is the report's banner.
bool IsPelorixReport(const std::string& path);

// The first line is a results table's header (of any version: later versions
// append columns to the same leading ones).
bool IsResultsTable(const std::string& path);

// The first line is a formulas table's header (--formulas).
bool IsFormulasTable(const std::string& path);

// The first line is a sample table's header (of any version, as above).
bool IsSampleTable(const std::string& path);

// A text input of analyses as --save-input writes it: one that Pelorix's
// writer of converted analyses reproduces byte for byte from its own reading
// of it (the file has no place for a mark of its own). It is still an input.
bool IsConvertedInput(const std::string& path);

// The first line is the methods text's (--methods).
bool IsMethodsText(const std::string& path);

// The kind of Pelorix output that path holds, if any (its first line, or
// for converted analyses their structure, which is checked only when asked
// for with `converted`).
std::optional<OutputKind> PelorixOutputKind(const std::string& path, bool converted = false);

// What the kind is called in a message: "a report", "a results table"; of
// a file that holds one, "a Pelorix report".
std::string OutputKindName(OutputKind kind, bool pelorix = false);

// True when writing path loses nothing of the user's: it does not exist, is
// not a regular file (a device, a pipe), is empty, or is a Pelorix output of
// the given kind (of any kind for OutputKind::kAny).
bool MayReplace(const std::string& path, OutputKind kind = OutputKind::kAny);

// True when path names a regular file or nothing yet (so two such outputs
// cannot share it); false for devices and pipes, which are written in place.
bool IsRegularOrNew(const std::string& path);

// The same file: the same device and inode when both exist, otherwise the
// same path once made absolute with its folder's links resolved.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace pelorix
