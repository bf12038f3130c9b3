// Whether a large allocation can be had before it is tried: the process's
// address-space limit (ulimit -v) and the memory the system has available.
#pragma once

#include <cstdint>
#include <string>

namespace pelorix {

// Bytes this process can still allocate: the smaller of what its address-
// space limit leaves and the system's available memory (MemAvailable); -1
// when neither is known.
std::int64_t AvailableMemory();

// Empty when `bytes` can be allocated now; otherwise a sentence for the user:
// "WHAT needs 640 MB of memory, and only 210 MB are available".
std::string MemoryShortfall(std::uint64_t bytes, const std::string& what);

// A number of bytes for people: "640 MB", "1.5 GB".
std::string ByteCount(std::uint64_t bytes);

}  // namespace pelorix
