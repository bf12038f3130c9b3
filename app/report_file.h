// The report's bytes on disk, without Qt: read whole for the memo, mapped
// read-only when too large for it, and written by Save As.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pelorix {

// A whole file's bytes; errors raise IoError.
std::string ReadFileBytes(const std::string& path);

// Creates or replaces the file with the bytes; errors raise IoError.
void WriteFileBytes(const std::string& path, std::string_view bytes);

// A report file mapped read-only with the offsets of its line starts. Built
// on any thread; errors raise IoError.
class MappedReport {
 public:
  explicit MappedReport(const std::string& path);
  ~MappedReport();
  MappedReport(const MappedReport&) = delete;
  MappedReport& operator=(const MappedReport&) = delete;

  std::string_view Bytes() const { return {data_, size_}; }
  std::size_t LineCount() const { return starts_.size(); }
  // Line i (from 0) without its line end.
  std::string_view Line(std::size_t i) const;
  std::size_t LongestLine() const { return longest_; }

 private:
  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::size_t> starts_;
  std::size_t longest_ = 0;
};

}  // namespace pelorix
