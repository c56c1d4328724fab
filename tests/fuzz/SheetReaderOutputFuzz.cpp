// What the spreadsheet reader program prints, as the action reads it back: its first byte picks
// the row cap (none, or the preview's 2000 rows), the rest is the program's standard output,
// which a damaged workbook or a replaced python3 decides. The reply made from it is then read
// as the sheet preview reads the server's answer.
#include "FuzzSupport.h"

#include "agent/actions/SpreadsheetActions.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

VELTO_FUZZ_START(fuzz::App::core)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const qint64 maxRows = data[0] % 2 == 0 ? 0 : 2000;
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString output = decode(fuzz::bytes(data + 1, size - 1));
  const QByteArray reply =
      SpreadsheetActions::readerReply(output.trimmed(), maxRows, QStringLiteral("book.xlsx"));
  const QJsonObject answer = QJsonDocument::fromJson(reply).object();
  QJsonDocument::fromJson(answer.value(QStringLiteral("sheets")).toString().toUtf8());
  return 0;
}
