// Text of the user's files shown in messages and notices.
#pragma once

#include <string>
#include <string_view>

namespace pelorix {

// Text with control characters written as \xNN, for messages.
std::string Printable(std::string_view text);
// The same in double quotes.
std::string Quoted(std::string_view text);

}  // namespace pelorix
