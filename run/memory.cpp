/*
 * Compares a planned allocation with the tighter of two limits, read afresh at each call, and
 * words a refusal when it does not fit. Both limits use -1 for unknown, so a source that cannot be
 * read drops out of the comparison; with neither known, nothing is refused.
 */
#include "run/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace pelorix {

namespace {

// MemAvailable of /proc/meminfo in bytes, or -1.
std::int64_t SystemAvailable() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  std::int64_t kib = 0;
  std::string unit;
  while (meminfo >> key >> kib >> unit) {
    if (key == "MemAvailable:") return kib * 1024;
  }
  return -1;
}

// What the address-space limit still leaves this process, or -1.
std::int64_t AddressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return -1;
  std::ifstream statm("/proc/self/statm");
  std::int64_t pages = 0;
  // The first number in statm is the program's total size in pages, the quantity that RLIMIT_AS
  // caps.
  if (!(statm >> pages)) return -1;
  const std::int64_t used = pages * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
  const auto cap = static_cast<std::int64_t>(limit.rlim_cur);
  // A process already over its cap has 0 left; a negative difference would read as unknown.
  return cap > used ? cap - used : 0;
}

}  // namespace

std::int64_t AvailableMemory() {
  const std::int64_t system = SystemAvailable(), left = AddressSpaceLeft();
  if (system < 0) return left;
  if (left < 0) return system;
  return left < system ? left : system;
}

std::string ByteCount(std::uint64_t bytes) {
  char text[32];
  const double mb = static_cast<double>(bytes) / 1e6;
  if (mb >= 1000) {
    std::snprintf(text, sizeof text, "%.1f GB", mb / 1000);
  } else {
    // Less than 1 MB is shown as 1 MB, so a small need does not read as 0 MB.
    std::snprintf(text, sizeof text, "%.0f MB", mb < 1 ? 1 : mb);
  }
  return text;
}

std::string MemoryShortfall(std::uint64_t bytes, const std::string& what) {
  const std::int64_t available = AvailableMemory();
  if (available < 0 || bytes <= static_cast<std::uint64_t>(available)) return {};
  return what + " needs " + ByteCount(bytes) + " of memory, and only " +
         ByteCount(static_cast<std::uint64_t>(available)) + " are available";
}

}  // namespace pelorix
