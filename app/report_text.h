// The report's bytes as memo text and back. The report is 8-bit text whose
// labels hold whatever bytes the input had: it is shown as UTF-8 when it is
// valid UTF-8, otherwise byte by byte as Latin-1, and written back the same way.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace pelorix {

enum class TextEncoding { Utf8, Latin1 };

struct DecodedText {
  QString text;
  TextEncoding encoding = TextEncoding::Utf8;
};

// UTF-8 when decoding and re-encoding give the same bytes (a byte-order
// mark included), Latin-1 otherwise.
DecodedText DecodeText(std::string_view bytes);

// The text in the given encoding; text that Latin-1 cannot hold is written
// as UTF-8 rather than losing characters.
std::string EncodeText(const QString& text, TextEncoding encoding);

// A label or a sample's name as every list, legend and note of the window
// shows it: decoded as above, its control characters written \xNN as the
// notices and the batch command write them.
QString LabelText(std::string_view bytes);

}  // namespace pelorix
