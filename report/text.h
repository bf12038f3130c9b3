// Text of the user's files shown in messages and notices.
#pragma once

#include <string>
#include <string_view>

namespace pelorix {

// Text with control characters written as \xNN, for messages.
std::string Printable(std::string_view text);
// The same in double quotes.
std::string Quoted(std::string_view text);

// A count with its noun: "1 analysis", "0 analyses", "12 analyses".
std::string Counted(long long n, std::string_view one, std::string_view many);

// A count's digits in groups of three: "12,067" (the window's counts, as
// the page prints them; the batch command's messages keep plain digits).
std::string GroupedDigits(long long n);

// A small count in words ("three barometers"), a larger one in digits.
std::string CountWord(int n);

}  // namespace pelorix
