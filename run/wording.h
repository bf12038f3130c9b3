// The words in which a run's notices and errors are told, in the two forms
// the front ends use: the batch command's, on standard error after the
// program's name ("rock.txt:12: warning: analysis ..."), and the window's,
// in its notice list and error dialog ("Line 12: analysis ..."). The batch
// command, the Node runner and Python take the first; the window and the page
// the second.
#pragma once

#include <string>

#include "run/io_error.h"
#include "run/notice.h"

namespace pelorix {

// "rock.txt:12: warning: TEXT" for a warning, "rock.txt:12: TEXT" for
// information; "rock.txt: ..." for a notice of the whole input.
std::string BatchNoticeText(const std::string& input, const Notice& notice);
// "Line 12: TEXT", or TEXT for the whole input, with control characters as
// \xNN.
std::string WindowNoticeText(const Notice& notice);

// "where: warning: TEXT": a warning of the job's own about an input or an
// output.
std::string BatchWarningText(const std::string& where, const std::string& text);

// "rock.txt:6:19: Invalid input (code 106): ...": the error's file (or
// `file` when it names none) and place as a compiler says them.
std::string BatchErrorText(const IoError& error, const std::string& file);
// "rock.txt: Invalid input (code 106) at line 6, column 19, ...": the file's
// name part (the error's file, or `file`), then the error described.
std::string WindowErrorText(const IoError& error, const std::string& file = {});

// An input that is itself a Pelorix report is skipped, not run: its report
// would hold no analyses, and a rerun over inputs and reports alike replaces
// each report with a new one.
bool SkippedAsReport(const std::string& input);
// "rock_o.txt: warning: skipped: it is a Pelorix report, not a file of
// analyses".
std::string BatchSkippedText(const std::string& input);
// "rock_o.txt is a Pelorix report, not a file of analyses." (the name part).
std::string WindowSkippedText(const std::string& input);

}  // namespace pelorix
