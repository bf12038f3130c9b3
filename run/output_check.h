// What the front ends check before they write a report or a table: whether a
// file is one of Pelorix's own outputs, and whether two paths are one file.
#pragma once

#include <string>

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

// True when writing path loses nothing of the user's: it does not exist, is
// not a regular file (a device, a pipe), is empty, or is a Pelorix report,
// results table, formulas table or sample table.
bool MayReplace(const std::string& path);

// True when path names a regular file or nothing yet (so two such outputs
// cannot share it); false for devices and pipes, which are written in place.
bool IsRegularOrNew(const std::string& path);

// The same file: the same device and inode when both exist, otherwise the
// same path once made absolute with its folder's links resolved.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace pelorix
