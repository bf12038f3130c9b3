/*
 * Moves whole files between disk and memory, and indexes a mapped file by line. Failed system
 * calls here become a thrown ErrnoError, while writing goes through TextOutput. The mapped report
 * is scanned once, in its constructor; later lookups need only that index and the mapping, which
 * the destructor releases.
 */
#include "app/report_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "run/io_error.h"
#include "run/textfile.h"

namespace pelorix {

std::string ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ErrnoError(errno);
  std::string bytes;
  // The size only guides the reservation; the loop below reads until read returns 0, whatever
  // fstat said.
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0)
    bytes.reserve(static_cast<std::size_t>(info.st_size));
  char block[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n > 0) {
      bytes.append(block, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first, because close may overwrite errno.
      const int err = errno;
      ::close(fd);
      throw ErrnoError(err);
    }
  }
  ::close(fd);
  return bytes;
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  TextOutput out;
  out.Create(path);
  out.Write(bytes);
  out.Close();
}

MappedReport::MappedReport(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ErrnoError(errno).SetFile(path);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw ErrnoError(err).SetFile(path);
  }
  size_ = static_cast<std::size_t>(st.st_size);
  // mmap rejects a length of zero, so an empty file gets no mapping and no lines.
  if (size_ > 0) {
    void* map = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      const int err = errno;
      ::close(fd);
      throw ErrnoError(err).SetFile(path);
    }
    data_ = static_cast<const char*>(map);
  }
  ::close(fd);  // the mapping stays valid, also when the file is replaced

  // Lines end at LF, CR or CR LF, as the reader counts them.
  starts_.reserve(size_ / 40 + 1);
  std::size_t start = 0;
  for (std::size_t i = 0; i < size_; ++i) {
    const char c = data_[i];
    if (c != '\n' && c != '\r') continue;
    longest_ = std::max(longest_, i - start);
    starts_.push_back(start);
    // A CR takes its LF with it, or an empty line would appear between them: "ab\r\nc" gives the
    // starts 0 and 4.
    if (c == '\r' && i + 1 < size_ && data_[i + 1] == '\n') ++i;
    start = i + 1;
  }
  // Text after the last line end is a line too, but a closing line end adds no empty one.
  if (start < size_) {
    longest_ = std::max(longest_, size_ - start);
    starts_.push_back(start);
  }
}

MappedReport::~MappedReport() {
  if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

std::string_view MappedReport::Line(std::size_t i) const {
  if (i >= starts_.size()) return {};
  const std::size_t from = starts_[i];
  std::size_t to = from;
  while (to < size_ && data_[to] != '\n' && data_[to] != '\r') ++to;
  return {data_ + from, to - from};
}

}  // namespace pelorix
