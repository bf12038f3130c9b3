#include "run/textfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "run/io_error.h"

namespace pelorix {

namespace {
constexpr std::size_t kBufferSize = 64 * 1024;
}

TextInput::~TextInput() { CloseQuietly(); }

void TextInput::Open(const std::string& path) {
  CloseQuietly();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ErrnoError(errno);
  fd_ = fd;
  open_ = true;
  buf_.resize(kBufferSize);
  ResetPosition();
}

void TextInput::OpenMemory(std::string_view bytes) {
  CloseQuietly();
  buf_.assign(bytes.begin(), bytes.end());
  ResetPosition();
  len_ = buf_.size();
  open_ = true;
}

bool TextInput::Refill() {
  if (!open_) throw MakeIoError(kFileNotOpen);
  if (fd_ < 0) return false;
  for (;;) {
    ssize_t n = ::read(fd_, buf_.data(), buf_.size());
    if (n > 0) {
      consumed_ += static_cast<long long>(len_);
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
      return true;
    }
    if (n == 0) return false;
    if (errno != EINTR) throw ErrnoError(errno);
  }
}

void TextInput::Close() {
  if (!open_) throw MakeIoError(kFileNotOpen);
  open_ = false;
  pos_ = len_ = 0;
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) throw ErrnoError(errno);
  }
}

void TextInput::CloseQuietly() noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  pos_ = len_ = 0;
}

TextOutput::~TextOutput() { CloseQuietly(); }

void TextOutput::Create(const std::string& path) {
  CloseQuietly();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw ErrnoError(errno);
  fd_ = fd;
  open_ = true;
  buf_.resize(kBufferSize);
  len_ = 0;
}

void TextOutput::Flush() {
  if (!open_) throw MakeIoError(kFileNotOpenForOutput);
  std::size_t done = 0;
  while (done < len_) {
    ssize_t n = ::write(fd_, buf_.data() + done, len_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      len_ = 0;  // what could not be written is dropped; the error reports it
      throw ErrnoError(err);
    }
    done += static_cast<std::size_t>(n);
  }
  len_ = 0;
}

void TextOutput::WriteSlow(std::string_view text) {
  if (!open_) throw MakeIoError(kFileNotOpenForOutput);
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
  if (!open_) throw MakeIoError(kFileNotOpen);
  try {
    Flush();
  } catch (...) {
    CloseQuietly();
    throw;
  }
  int fd = fd_;
  fd_ = -1;
  open_ = false;
  if (::close(fd) != 0) throw ErrnoError(errno);
}

void TextOutput::CloseQuietly() noexcept {
  if (open_ && fd_ >= 0) {
    std::size_t done = 0;
    while (done < len_) {
      ssize_t n = ::write(fd_, buf_.data() + done, len_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  len_ = 0;
}

}  // namespace pelorix
