#include "diagnostics/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

QByteArray UpdateManifest::toJson() const {
  return QJsonDocument(QJsonObject{{QStringLiteral("file"), file},
                                   {QStringLiteral("sha256"), QString::fromLatin1(sha256.toHex())},
                                   {QStringLiteral("size"), double(size)},
                                   {QStringLiteral("version"), version}})
      .toJson(QJsonDocument::Compact);
}

std::optional<UpdateManifest> UpdateManifest::parse(const QByteArray& bytes) {
  if (bytes.size() > maxBytes) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(bytes);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject fields = document.object();
  const QJsonValue file = fields.value(QLatin1String("file"));
  const QJsonValue version = fields.value(QLatin1String("version"));
  const QJsonValue size = fields.value(QLatin1String("size"));
  const QJsonValue digest = fields.value(QLatin1String("sha256"));
  if (!file.isString() || !version.isString() || !size.isDouble() || !digest.isString())
    return std::nullopt;
  // The name is looked up in the archive and becomes a file name here: nothing special.
  static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._+-]{0,199}$"));
  static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{64}$"));
  const double bytesCount = size.toDouble();
  if (!plainName.match(file.toString()).hasMatch() || version.toString().trimmed().isEmpty() ||
      !hex.match(digest.toString()).hasMatch() || bytesCount < 1 || bytesCount > 9e15 ||
      bytesCount != double(qint64(bytesCount)))
    return std::nullopt;
  if (file.toString() == QLatin1String(fileName) || file.toString() == QLatin1String(signatureName))
    return std::nullopt;
  return UpdateManifest{file.toString(), version.toString(), qint64(bytesCount),
                        QByteArray::fromHex(digest.toString().toLatin1())};
}
