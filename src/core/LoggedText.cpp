#include "core/LoggedText.h"

#include "core/LeadingCharacters.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

QString tagOf(const QString& text) {
  static const QByteArray key = [] {
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
  }();
  return QString::fromLatin1(
      QMessageAuthenticationCode::hash(text.toUtf8(), key, QCryptographicHash::Sha256)
          .toHex()
          .left(8));
}

}  // namespace

QString LoggedText::typed(const QString& text) {
  const QString length = QStringLiteral("len=") + QString::number(characterCount(text));
  return text.isEmpty() ? length : length + QStringLiteral(" #") + tagOf(text);
}

QString LoggedText::path(const QString& path) {
  if (path.isEmpty()) return QStringLiteral("-");
  // A suffix says what kind of file it is, which a diagnosis needs; a long or unusual one may
  // be part of the name.
  static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
  const QString suffix = QFileInfo(path).suffix();
  return QStringLiteral("#") + tagOf(path) +
         (plainSuffix.match(suffix).hasMatch() ? QLatin1Char('.') + suffix.toLower() : QString());
}
