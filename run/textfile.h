// Buffered 8-bit text files: the input of analyses and the report.
// Every system call is checked; a failure raises an IoError at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "run/file_kind.h"
#include "run/io_error.h"
#include "run/utf16.h"

namespace pelorix {

// A file read byte by byte through a 64 KiB buffer. Its first bytes tell
// what it holds (RecogniseFileStart): a file that is no text (an image, a
// ZIP file, an old Office file, binary data) is refused with "Invalid input"
// and a detail naming its kind; UTF-16 text is read as UTF-8, so that its
// bytes, lines and columns are those of the same text saved in UTF-8.
class TextInput {
 public:
  TextInput() = default;
  TextInput(const TextInput&) = delete;
  TextInput& operator=(const TextInput&) = delete;
  ~TextInput();

  // Reads from the start of a regular file or a pipe; a folder, a device or
  // a socket is refused with "Access denied" and a detail saying what it is.
  // The first bytes of a regular file are read and told here, so that a file
  // that is no text is refused by Open; those of a pipe at its first read.
  void Open(const std::string& path);
  void OpenMemory(std::string_view bytes);   // the same, from bytes in memory
  void Close();                              // raises on a failing close
  void CloseQuietly() noexcept;              // for error paths
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  long long Size() const { return size_; }  // of a regular file; -1 otherwise
  // Bytes of the file read so far, for progress against Size(): Offset(),
  // or for UTF-16 the bytes of the file behind the text read.
  long long BytesRead() const { return coding_ == TextCoding::kBytes ? Offset() : rawRead_; }
  // A flag another thread sets to stop the reading: a read that waits for a
  // pipe's writer then ends with RunCancelled within a tenth of a second.
  void SetCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }

  // Next byte (0..255) without consuming it, or -1 at the end of the file.
  int Peek() {
    if (pos_ == len_ && !Refill()) return -1;
    return static_cast<unsigned char>(buf_[pos_]);
  }
  // Next byte, consumed, or -1 at the end of the file.
  int Get() {
    if (pos_ == len_ && !Refill()) return -1;
    const int c = static_cast<unsigned char>(buf_[pos_++]);
    if (c <= '\r') NoteLineEnd(c);
    return c;
  }
  bool AtEnd() { return Peek() < 0; }
  // At the very start of the file, skips the UTF-8 byte-order mark EF BB BF.
  void SkipByteOrderMark() {
    if (Offset() != 0 || Peek() != 0xEF) return;
    if (len_ - pos_ >= 3 && static_cast<unsigned char>(buf_[pos_ + 1]) == 0xBB &&
        static_cast<unsigned char>(buf_[pos_ + 2]) == 0xBF) {
      pos_ += 3;
      lineStart_ = 3;
    }
  }

  // Bytes consumed since the start of the file.
  long long Offset() const { return consumed_ + static_cast<long long>(pos_); }
  // Line (from 1) and column (from 1, in bytes) of the next byte; a line
  // ends at LF, CR or CR LF.
  long Line() const { return line_; }
  long Column() const { return static_cast<long>(Offset() - lineStart_) + 1; }

 private:
  bool Refill();
  // Reads the first bytes into the buffer, tells the file's kind (raising
  // for one that is no text) and starts the decoding of UTF-16.
  bool Start();
  // Bytes of the file into `into`, waiting for a pipe's writer; 0 at the end.
  std::size_t ReadSome(char* into, std::size_t size);
  // raw's text as the buffer; false when it holds no whole character.
  bool TakeDecoded(std::string_view raw, bool end);
  void NoteLineEnd(int c) {
    if (c == '\n') {
      if (Offset() - 1 != crEnd_) ++line_;  // the LF of a CR LF ends no second line
      lineStart_ = Offset();
    } else if (c == '\r') {
      ++line_;
      crEnd_ = lineStart_ = Offset();
    }
  }
  void ResetPosition() {
    pos_ = len_ = 0;
    consumed_ = 0;
    line_ = 1;
    lineStart_ = 0;
    crEnd_ = -1;
    started_ = false;
    ended_ = false;
    coding_ = TextCoding::kBytes;
    decoder_ = Utf16Decoder();
    rawRead_ = 0;
  }

  int fd_ = -1;
  bool open_ = false;
  bool pipe_ = false;
  bool started_ = false;  // the first bytes were read and told
  bool ended_ = false;    // the end of a UTF-16 file was read
  TextCoding coding_ = TextCoding::kBytes;
  Utf16Decoder decoder_;
  std::vector<char> raw_;  // a UTF-16 file's bytes as read
  std::string decoded_;    // ... and as UTF-8
  long long rawRead_ = 0;  // bytes of a UTF-16 file read
  const std::atomic<bool>* cancel_ = nullptr;
  std::string path_;
  long long size_ = -1;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  long long consumed_ = 0;   // bytes of the buffers before the current one
  long line_ = 1;
  long long lineStart_ = 0;  // offset of the current line's first byte
  long long crEnd_ = -1;     // offset just behind the last CR
};

// A file written through a 64 KiB buffer.
//
// Replace() writes a report or a table so that nobody ever reads it half
// written: the bytes go to a new temporary file in the folder of the real
// path (links resolved, so a link keeps pointing at the file) and the
// temporary is renamed over the path when the file is closed. After a failure
// of the input, CloseQuietly() still renames what was written into place (a
// report that says where it stopped); after a failure of the output itself
// (a write, the close or the rename: no space, a file too large) nothing is
// renamed: the temporary is removed, the previous file stays byte for byte,
// and the error's detail says so. Abandon() removes the temporary and leaves
// the previous file as it was. A path that names a device or a pipe is
// written in place.
//
// While it is written, a temporary holds an exclusive flock; a later
// replacement of the same path removes the temporaries that a killed run
// left beside it (unlocked and older than a few seconds), never a live one.
//
// A replacement held for a commit (HoldForCommit(), the outputs of one run
// committed together: run/output_commit.h) is closed aside by Close() and
// CloseQuietly() and renamed into place only by Commit().
class TextOutput {
 public:
  TextOutput() = default;
  TextOutput(const TextOutput&) = delete;
  TextOutput& operator=(const TextOutput&) = delete;
  ~TextOutput();  // abandons a replacement that was neither closed nor kept

  void Create(const std::string& path);   // created, or emptied when it exists
  void Replace(const std::string& path);  // written aside, renamed in at Close
  void Close();                           // flushes (and renames); raises on failure
  // Flushes what it can and renames, raising nothing; after a failure of the
  // output itself it abandons instead.
  void CloseQuietly() noexcept;
  void Abandon() noexcept;                // closes; a replacement's temporary is removed
  // After Replace(): Close() and CloseQuietly() leave the temporary aside,
  // whole and closed, for Commit().
  void HoldForCommit() { held_ = true; }
  // Closed aside and not failed: Commit() renames it in. A device or a pipe
  // written in place has nothing to commit and is never ready.
  bool ReadyToCommit() const { return held_ && !open_ && !failed_ && !temporary_.empty(); }
  // Written in place (a device or a pipe): no part of a commit.
  bool InPlace() const { return !path_.empty() && temporary_.empty() && !replaced_; }
  // Renames the temporary closed aside into place; raises naming the file
  // (the temporary removed, the previous file kept) when it cannot.
  void Commit();
  bool IsOpen() const { return open_; }
  const std::string& Path() const { return path_; }
  // The replacement's target existed when it was started.
  bool ExistedBefore() const { return existed_; }
  // A write, flush or close of this output has failed.
  bool Failed() const { return failed_; }
  // What becomes of the path when this replacement is abandoned: "rock_o.txt
  // keeps its previous contents" or "rock_o.txt was not written".
  std::string KeptText() const;

  void Write(std::string_view text) {
    if (text.size() <= buf_.size() - len_) {
      text.copy(buf_.data() + len_, text.size());
      len_ += text.size();
    } else {
      WriteSlow(text);
    }
  }
  void Put(char c) {
    if (len_ == buf_.size()) Flush();
    buf_[len_++] = c;
  }
  void Flush();

 private:
  void WriteSlow(std::string_view text);
  void Open(int fd, const std::string& path);
  // The error of a failed write, close or rename of this output: what the
  // system said, and that the previous file is kept.
  IoError OutputError(int err);

  int fd_ = -1;
  bool open_ = false;
  std::string path_;       // as given
  std::string target_;     // the real path a replacement is renamed to
  std::string temporary_;  // the replacement's temporary file, while open
  void* pendingBlock_ = nullptr;  // its slot among the temporaries an interrupt removes
  int pendingSlot_ = -1;
  bool existed_ = false;   // the replacement's target existed before
  bool failed_ = false;
  bool held_ = false;      // renamed in by Commit(), not at Close()
  bool replaced_ = false;  // written aside (not in place), whether renamed yet or not
  std::vector<char> buf_;
  std::size_t len_ = 0;
};

// The file-name part of a path: what follows its last "/" or "\".
std::string FileNamePart(const std::string& path);

// The real path of a file that may not exist yet: links resolved (a dangling
// link followed to where it points), the folder made absolute.
std::string ResolvedPath(const std::string& path);

// Removes the temporary files of replacements still being written. Safe to
// call from a signal handler (SIGINT, SIGTERM): an interrupted run leaves the
// previous files as they were.
void RemovePendingTemporaries() noexcept;

// The temporaries an interrupt would remove now.
std::vector<std::string> PendingTemporaries();

}  // namespace pelorix
