#include "run/textfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <new>
#include <cerrno>
#include <cstring>

#include "run/cancel.h"
#include "run/io_error.h"

namespace pelorix {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

TextInput::~TextInput() { CloseQuietly(); }

void TextInput::Open(const std::string& path) {
  CloseQuietly();
  path_ = path;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ErrnoError(errno).SetFile(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw ErrnoError(err).SetFile(path);
  }
  if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) {
    ::close(fd);
    const char* what = S_ISDIR(st.st_mode)   ? "a folder"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "a device";
    throw MakeIoError(kAccessDenied)
        .SetFile(path)
        .SetDetail(std::string("it is ") + what + ", not a file of analyses");
  }
  size_ = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
  pipe_ = S_ISFIFO(st.st_mode);
  fd_ = fd;
  open_ = true;
  buf_.resize(kBufferSize);
  ResetPosition();
  // A pipe's writer may not have come yet: its first bytes are told at the
  // first read, where the wait can be cancelled.
  if (!pipe_) {
    try {
      Start();
    } catch (...) {
      CloseQuietly();
      throw;
    }
  }
}

void TextInput::OpenMemory(std::string_view bytes) {
  CloseQuietly();
  path_.clear();
  ResetPosition();
  const FileStart kind = RecogniseFileStart(bytes.substr(0, kFileStartBytes), {});
  if (!kind.IsText()) {
    throw MakeIoError(kInvalidInput).SetDetail(NotTextDetail(kind, "a file of analyses"));
  }
  if (kind.coding == TextCoding::kBytes) {
    buf_.assign(bytes.begin(), bytes.end());
  } else {
    Utf16Decoder decoder(kind.coding == TextCoding::kUtf16BigEndian);
    decoded_.clear();
    decoder.Decode(bytes.substr(kind.markBytes), decoded_);
    decoder.Finish(decoded_);
    buf_.assign(decoded_.begin(), decoded_.end());
    decoded_.clear();
    coding_ = kind.coding;
  }
  started_ = true;
  len_ = buf_.size();
  size_ = static_cast<long long>(bytes.size());
  rawRead_ = size_;
  open_ = true;
}

std::size_t TextInput::ReadSome(char* into, std::size_t size) {
  for (;;) {
    if (pipe_ && cancel_ != nullptr) {
      // A pipe's writer may never come: wait for it a tenth of a second at a
      // time, looking at the cancel flag in between.
      if (cancel_->load()) throw RunCancelled();
      pollfd ready{fd_, POLLIN, 0};
      const int n = ::poll(&ready, 1, 100);
      if (n == 0 || (n < 0 && errno == EINTR)) continue;
    }
    ssize_t n = ::read(fd_, into, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw ErrnoError(errno).SetFile(path_);
  }
}

bool TextInput::Start() {
  started_ = true;
  // A pipe may give its first bytes a few at a time: they are told from
  // what its writer has written when the first bytes come, without waiting
  // for more.
  std::size_t have = 0;
  bool end = false;
  while (have < kFileStartBytes) {
    if (pipe_ && have > 0) {
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) break;
    }
    const std::size_t n = ReadSome(buf_.data() + have, buf_.size() - have);
    if (n == 0) {
      end = true;
      break;
    }
    have += n;
  }
  rawRead_ = static_cast<long long>(have);
  const FileStart kind = RecogniseFileStart(
      std::string_view(buf_.data(), std::min(have, kFileStartBytes)), FileNamePart(path_));
  if (!kind.IsText()) {
    throw MakeIoError(kInvalidInput)
        .SetFile(path_)
        .SetDetail(NotTextDetail(kind, "a file of analyses"));
  }
  if (kind.coding == TextCoding::kBytes) {
    pos_ = 0;
    len_ = have;
    return have > 0;
  }
  coding_ = kind.coding;
  decoder_ = Utf16Decoder(kind.coding == TextCoding::kUtf16BigEndian);
  ended_ = end;
  raw_.resize(kBufferSize);
  const std::string head(buf_.data() + kind.markBytes, have - kind.markBytes);
  return TakeDecoded(head, end) || Refill();
}

bool TextInput::TakeDecoded(std::string_view raw, bool end) {
  decoded_.clear();
  decoder_.Decode(raw, decoded_);
  if (end) decoder_.Finish(decoded_);
  if (decoded_.empty()) return false;
  consumed_ += static_cast<long long>(len_);
  buf_.assign(decoded_.begin(), decoded_.end());
  pos_ = 0;
  len_ = buf_.size();
  return true;
}

bool TextInput::Refill() {
  if (!open_) throw MakeIoError(kFileNotOpen).SetFile(path_);
  if (fd_ < 0) return false;
  if (!started_) return Start();
  if (coding_ == TextCoding::kBytes) {
    const std::size_t n = ReadSome(buf_.data(), buf_.size());
    if (n == 0) return false;
    consumed_ += static_cast<long long>(len_);
    pos_ = 0;
    len_ = n;
    return true;
  }
  while (!ended_) {
    const std::size_t n = ReadSome(raw_.data(), raw_.size());
    rawRead_ += static_cast<long long>(n);
    ended_ = n == 0;
    if (TakeDecoded(std::string_view(raw_.data(), n), ended_)) return true;
  }
  return false;
}

void TextInput::Close() {
  if (!open_) throw MakeIoError(kFileNotOpen).SetFile(path_);
  open_ = false;
  pos_ = len_ = 0;
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw ErrnoError(errno).SetFile(path_);
  }
}

void TextInput::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  pos_ = len_ = 0;
}

namespace {

// The temporary files of replacements being written or held for a commit,
// for the signal handler: blocks of fixed slots of plain characters, a new
// block linked in when every slot is taken (a run holds one temporary per
// report until it commits them together). A slot is claimed (free ->
// writing) before its path is copied in and published (writing ->
// published) after, so that two threads never write one slot and the
// handler only ever reads a whole path. Releasing a slot makes it free again.
// Blocks are never freed: the handler may walk them at any moment.
constexpr int kPendingSlots = 64;
enum PendingState : int { kSlotFree = 0, kSlotWriting = 1, kSlotPublished = 2 };
struct PendingBlock {
  std::atomic<int> state[kPendingSlots];
  char paths[kPendingSlots][PATH_MAX];
  std::atomic<PendingBlock*> next{nullptr};
};
PendingBlock gPending;

struct PendingSlot {
  PendingBlock* block;
  int index;
};

// The slot now holding path, or an empty slot when the path is too long (the
// temporary is then not removed by an interrupt, only by the next run's
// clean-up).
PendingSlot ClaimPending(const std::string& path) {
  if (path.size() >= PATH_MAX) return {nullptr, -1};
  PendingBlock* block = &gPending;
  for (;;) {
    for (int i = 0; i < kPendingSlots; ++i) {
      int expected = kSlotFree;
      if (!block->state[i].compare_exchange_strong(expected, kSlotWriting)) continue;
      std::memcpy(block->paths[i], path.c_str(), path.size() + 1);
      block->state[i].store(kSlotPublished);
      return {block, i};
    }
    PendingBlock* next = block->next.load();
    if (next == nullptr) {
      auto* added = new (std::nothrow) PendingBlock;
      if (added == nullptr) return {nullptr, -1};
      for (auto& st : added->state) st.store(kSlotFree);
      PendingBlock* expected = nullptr;
      if (block->next.compare_exchange_strong(expected, added)) {
        next = added;
      } else {
        delete added;  // another thread linked one first
        next = expected;
      }
    }
    block = next;
  }
}

void ReleasePending(void*& block, int& slot) {
  if (block != nullptr && slot >= 0) {
    static_cast<PendingBlock*>(block)->state[slot].store(kSlotFree);
  }
  block = nullptr;
  slot = -1;
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ResolvedPath(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) != nullptr) return resolved;
  // A file that does not exist yet: resolve its folder, keep its name. A
  // dangling link is followed to where it points.
  std::string target = path;
  char link[PATH_MAX];
  for (int hops = 0; hops < 40; ++hops) {
    const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
    if (n < 0) break;
    link[n] = '\0';
    const std::size_t slash = target.find_last_of('/');
    target = link[0] == '/' || slash == std::string::npos
                 ? std::string(link)
                 : target.substr(0, slash + 1) + link;
  }
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (::realpath(folder.c_str(), resolved) == nullptr) return target;
  std::string real = resolved;
  if (real != "/") real += '/';
  return real + name;
}

void RemovePendingTemporaries() noexcept {
  for (PendingBlock* block = &gPending; block != nullptr; block = block->next.load()) {
    for (int i = 0; i < kPendingSlots; ++i) {
      // Taken back from its owner first, so that no thread reuses the slot
      // while its path is read.
      int expected = kSlotPublished;
      if (block->state[i].compare_exchange_strong(expected, kSlotWriting)) {
        ::unlink(block->paths[i]);
      }
    }
  }
}

std::vector<std::string> PendingTemporaries() {
  std::vector<std::string> paths;
  for (PendingBlock* block = &gPending; block != nullptr; block = block->next.load()) {
    for (int i = 0; i < kPendingSlots; ++i) {
      if (block->state[i].load() == kSlotPublished) paths.emplace_back(block->paths[i]);
    }
  }
  return paths;
}

TextOutput::~TextOutput() {
  if (!temporary_.empty()) {
    Abandon();
  } else {
    CloseQuietly();
  }
}

void TextOutput::Open(int fd, const std::string& path) {
  path_ = path;
  fd_ = fd;
  open_ = true;
  failed_ = false;
  buf_.resize(kBufferSize);
  len_ = 0;
}

std::string TextOutput::KeptText() const {
  return FileNamePart(path_) + (existed_ ? " keeps its previous contents" : " was not written");
}

IoError TextOutput::OutputError(int err) {
  failed_ = true;
  IoError e = ErrnoError(err);
  e.SetFile(path_);
  if (!temporary_.empty()) e.SetDetail(KeptText());
  return e;
}

namespace {

// The temporaries of earlier replacements of target that a killed run left:
// ".NAME.XXXXXX" beside it, unlocked (a live writer holds its lock) and not
// modified for a few seconds (a writer that has just created its temporary
// may not hold the lock yet).
void RemoveLeftoverTemporaries(const std::string& target) {
  const std::size_t slash = target.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash);
  const std::string prefix =
      "." + (slash == std::string::npos ? target : target.substr(slash + 1)) + ".";
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) continue;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime >= 5 &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

void TextOutput::Create(const std::string& path) {
  CloseQuietly();
  held_ = false;
  replaced_ = false;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw ErrnoError(errno).SetFile(path);
  Open(fd, path);
}

void TextOutput::Replace(const std::string& path) {
  CloseQuietly();
  held_ = false;
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe (/dev/stdout, /dev/null): written in place. A folder
    // fails here with its own error.
    Create(path);
    return;
  }
  const std::string target = ResolvedPath(path);
  // A hidden name beside the target: ".rock_o.txt.XXXXXX".
  const std::size_t slash = target.find_last_of('/');
  const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
  const std::string pattern = target.substr(0, cut) + "." + target.substr(cut) + ".XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  RemoveLeftoverTemporaries(target);
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    // Report the failure as creating the file itself would (no folder, no
    // permission, a full disk).
    throw ErrnoError(errno).SetFile(path);
  }
  // Held while the temporary is written: a later run leaves it alone.
  ::flock(fd, LOCK_EX | LOCK_NB);
  // An existing file keeps its permissions; a new one gets the usual ones.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  temporary_ = name.data();
  target_ = target;
  existed_ = exists;
  const PendingSlot slot = ClaimPending(temporary_);
  pendingBlock_ = slot.block;
  pendingSlot_ = slot.index;
  replaced_ = true;
  Open(fd, path);
}

void TextOutput::Flush() {
  if (!open_) throw MakeIoError(kFileNotOpenForOutput).SetFile(path_);
  std::size_t done = 0;
  while (done < len_) {
    ssize_t n = ::write(fd_, buf_.data() + done, len_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      len_ = 0;  // what could not be written is dropped; the error reports it
      throw OutputError(err);
    }
    done += static_cast<std::size_t>(n);
  }
  len_ = 0;
}

void TextOutput::WriteSlow(std::string_view text) {
  if (!open_) throw MakeIoError(kFileNotOpenForOutput).SetFile(path_);
  while (!text.empty()) {
    if (len_ == buf_.size()) Flush();
    std::size_t room = buf_.size() - len_;
    std::size_t take = text.size() < room ? text.size() : room;
    text.copy(buf_.data() + len_, take);
    len_ += take;
    text.remove_prefix(take);
  }
}

void TextOutput::Close() {
  if (!open_) throw MakeIoError(kFileNotOpen).SetFile(path_);
  try {
    Flush();
  } catch (...) {
    Abandon();  // a failed output never replaces the previous file
    throw;
  }
  // A file system that reports a lack of space only when the data reach the
  // server or the disk (NFS) says so at close.
  const bool closed = ::close(fd_) == 0;
  const int err = errno;
  fd_ = -1;
  if (!closed) {
    const IoError e = OutputError(err);
    Abandon();
    throw e;
  }
  open_ = false;
  if (!temporary_.empty()) {
    if (held_) {
      // Aside until the commit: the buffer is not needed any more.
      std::vector<char>().swap(buf_);
      return;
    }
    Commit();
  }
}

void TextOutput::Commit() {
  if (temporary_.empty() || open_) return;
  const bool renamed = ::rename(temporary_.c_str(), target_.c_str()) == 0;
  const int renameErr = errno;
  if (!renamed) {
    const IoError e = OutputError(renameErr);
    Abandon();
    throw e;
  }
  ReleasePending(pendingBlock_, pendingSlot_);
  temporary_.clear();
}

void TextOutput::CloseQuietly() noexcept {
  if (failed_) {
    Abandon();
    return;
  }
  if (open_ && fd_ >= 0) {
    std::size_t done = 0;
    while (done < len_) {
      ssize_t n = ::write(fd_, buf_.data() + done, len_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // Not even what was written can be kept whole.
        failed_ = true;
        Abandon();
        return;
      }
      done += static_cast<std::size_t>(n);
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  len_ = 0;
  if (!temporary_.empty()) {
    if (held_) {
      // Aside until the commit, whole up to where it stopped.
      std::vector<char>().swap(buf_);
      return;
    }
    // What was written stays: the partial file takes the path's place.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) ::unlink(temporary_.c_str());
    ReleasePending(pendingBlock_, pendingSlot_);
    temporary_.clear();
  }
}

void TextOutput::Abandon() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  len_ = 0;
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    ReleasePending(pendingBlock_, pendingSlot_);
    temporary_.clear();
  }
}

}  // namespace pelorix
