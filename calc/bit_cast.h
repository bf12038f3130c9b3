// The bits of one type as another of the same size (std::bit_cast), through
// the compiler's builtin: the standard library of Debian's Emscripten lacks
// std::bit_cast, and GCC and Clang both have the builtin.
#pragma once

namespace pelorix {

template <typename To, typename From>
constexpr To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  return __builtin_bit_cast(To, from);
}

}  // namespace pelorix
