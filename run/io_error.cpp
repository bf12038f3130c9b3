#include "run/io_error.h"

#include <cerrno>
#include <cstring>

#include "report/text.h"

namespace pelorix {

// The file's name, the place and the detail may hold text of the user's
// files (a header, a sheet's name, a label): their control characters are
// written as \xNN (Printable) wherever an error is shown.
std::string LocatedMessage(const IoError& e, const std::string& fallbackFile) {
  std::string text = Printable(e.file().empty() ? fallbackFile : e.file());
  if (!e.tablePlace().empty()) {
    // "rock.csv: row 38, column MgO: "12..5" is not a number".
    text += ": ";
    text += Printable(e.tablePlace());
    text += ": ";
    text += e.detail().empty() ? std::string(e.what()) : Printable(e.detail());
    return text;
  }
  if (e.line() > 0) {
    text += ':';
    text += std::to_string(e.line());
    if (e.column() > 0) {
      text += ':';
      text += std::to_string(e.column());
    }
  }
  text += ": ";
  text += e.what();
  text += " (code " + std::to_string(e.code()) + ")";
  if (e.hasAnalysis()) text += ": analysis " + Quoted(e.analysis());
  if (!e.detail().empty()) text += ": " + Printable(e.detail());
  return text;
}

std::string IoMessage(int code) {
  switch (code) {
    case kFileNotFound: return "File not found";
    case kInvalidFilename: return "Invalid filename";
    case kTooManyOpenFiles: return "Too many open files";
    case kAccessDenied: return "Access denied";
    case kInvalidFileHandle: return "Invalid file handle";
    case kReadPastEnd: return "Read past end of file";
    case kDiskFull: return "Disk Full";
    case kFileNotAssigned: return "File not assigned";
    case kFileNotOpen: return "File not open";
    case kFileNotOpenForInput: return "File not open for input";
    case kFileNotOpenForOutput: return "File not open for output";
    case kInvalidInput: return "Invalid input";
    // A code without a message of its own still shows its number: 7 gives "I/O error 7".
    default: return "I/O error " + std::to_string(code);
  }
}

IoError MakeIoError(int code) { return IoError(code, IoMessage(code)); }

namespace {

// The code of a system error as Linux numbers it, so that a message reads
// the same from every build: WebAssembly's C library numbers errno its own
// way.
int SystemCode(int err) {
#ifdef __EMSCRIPTEN__
  static constexpr int kLinux[][2] = {
      {EPERM, 1},    {ENOENT, 2},   {EINTR, 4},    {EIO, 5},      {ENXIO, 6},
      {EBADF, 9},    {EAGAIN, 11},  {ENOMEM, 12},  {EACCES, 13},  {EFAULT, 14},
      {EBUSY, 16},   {EEXIST, 17},  {EXDEV, 18},   {ENODEV, 19},  {ENOTDIR, 20},
      {EISDIR, 21},  {EINVAL, 22},  {ENFILE, 23},  {EMFILE, 24},  {ENOTTY, 25},
      {ETXTBSY, 26}, {EFBIG, 27},   {ENOSPC, 28},  {ESPIPE, 29},  {EROFS, 30},
      {EMLINK, 31},  {EPIPE, 32},   {ERANGE, 34},  {ENAMETOOLONG, 36}, {ENOSYS, 38},
      {ENOTEMPTY, 39}, {ELOOP, 40}, {EOVERFLOW, 75}, {EOPNOTSUPP, 95}, {ESTALE, 116},
      {EDQUOT, 122}, {ECANCELED, 125},
  };
  for (const auto& pair : kLinux) {
    if (pair[0] == err) return pair[1];
  }
#endif
  return err;
}

}  // namespace

IoError ErrnoError(int err) {
  switch (err) {
    case ENOENT: return MakeIoError(kFileNotFound);
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
    case EINVAL: return MakeIoError(kInvalidFilename);
    case EMFILE:
    case ENFILE: return MakeIoError(kTooManyOpenFiles);
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return MakeIoError(kAccessDenied);
    case EBADF: return MakeIoError(kInvalidFileHandle);
    case ENOSPC:
    case EDQUOT: return MakeIoError(kDiskFull);
    default: return IoError(SystemCode(err), std::strerror(err));
  }
}

}  // namespace pelorix

namespace pelorix {

std::string IoError::Describe() const {
  std::string text = what();
  text += " (code " + std::to_string(code_) + ")";
  if (!tablePlace_.empty()) {
    text += " at ";
    text += Printable(tablePlace_);
  } else if (line_ > 0) {
    text += " at line " + std::to_string(line_);
    if (column_ > 0) text += ", column " + std::to_string(column_);
  }
  if (hasAnalysis_) text += (line_ > 0 ? ", analysis " : " in analysis ") + Quoted(analysis_);
  if (!detail_.empty()) text += ": " + Printable(detail_);
  return text;
}

}  // namespace pelorix
