#include "app/report_text.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>

#include "report/text.h"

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

QString LabelText(std::string_view bytes) { return DecodeText(Printable(bytes)).text; }

}  // namespace pelorix
