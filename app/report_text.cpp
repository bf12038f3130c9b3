#include "app/report_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>

#include "run/io_error.h"
#include "run/textfile.h"

namespace pelorix {

namespace {

QByteArrayView View(std::string_view bytes) {
  return QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

DecodedText DecodeText(std::string_view bytes) {
  // Plain ASCII, the usual report, is both encodings; Latin-1 reads it fastest.
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; }))
    return {QString::fromLatin1(View(bytes)), TextEncoding::Utf8};

  // A leading byte-order mark stays in the text so that it is written back.
  QStringDecoder decoder(QStringConverter::Utf8,
                         QStringConverter::Flag::ConvertInitialBom);
  QString text = decoder.decode(View(bytes));
  if (!decoder.hasError()) {
    QStringEncoder encoder(QStringConverter::Utf8);
    const QByteArray again = encoder.encode(text);
    if (!encoder.hasError() && QByteArrayView(again) == View(bytes))
      return {std::move(text), TextEncoding::Utf8};
  }
  return {QString::fromLatin1(View(bytes)), TextEncoding::Latin1};
}

std::string EncodeText(const QString& text, TextEncoding encoding) {
  QByteArray bytes;
  if (encoding == TextEncoding::Latin1) {
    QStringEncoder latin1(QStringConverter::Latin1);
    bytes = latin1.encode(text);
    if (latin1.hasError()) bytes = text.toUtf8();
  } else {
    bytes = text.toUtf8();
  }
  return bytes.toStdString();
}

std::string ReadFileBytes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ErrnoError(errno);
  std::string bytes;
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

}  // namespace pelorix
