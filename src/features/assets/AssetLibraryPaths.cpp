#include "features/assets/AssetLibraryPaths.h"

#include <QChar>
#include <QStringList>

namespace AssetLibraryPaths {

namespace {

bool passesUnencoded(char32_t code) {
  if (code == U'-' || code == U'.' || code == U'_' || code == U'~') return true;
  switch (QChar::category(code)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    // Decimal digits only: numbers such as "①" or "Ⅻ" are encoded like any other symbol.
    case QChar::Number_DecimalDigit:
      return true;
    default:
      return false;
  }
}

bool isOneOf(const QString& value, std::initializer_list<const char*> allowed) {
  for (const char* each : allowed)
    if (value == QLatin1String(each)) return true;
  return false;
}

}  // namespace

QString encodeValue(const QString& value) {
  QString encoded;
  for (const char32_t code : value.toUcs4()) {
    const QString character = QString::fromUcs4(&code, 1);
    if (passesUnencoded(code)) {
      encoded += character;
      continue;
    }
    for (const char byte : character.toUtf8())
      encoded += QStringLiteral("%%1").arg(quint8(byte), 2, 16, QLatin1Char('0')).toUpper();
  }
  return encoded;
}

QString assetLibraryWebPath(const QMap<QString, QString>& options) {
  QStringList items;
  const auto add = [&items](const char* name, const QString& value) {
    items << QString::fromLatin1(name) + u'=' + encodeValue(value);
  };
  const QString category = options.value(QStringLiteral("category"));
  if (!category.isEmpty()) add("category", category);
  const QString sort = options.value(QStringLiteral("sort"));
  if (isOneOf(sort, {"recent", "oldest", "title"})) add("sort", sort);
  const QString folder = options.value(QStringLiteral("folder"));
  if (!folder.isEmpty()) add("folder", folder);
  if (options.value(QStringLiteral("inbox")) == QLatin1String("1")) {
    add("inbox", QStringLiteral("1"));
    const QString tab = options.value(QStringLiteral("inboxtab"));
    if (isOneOf(tab, {"mentions", "shared", "spaces"})) add("inboxtab", tab);
  }
  if (items.isEmpty()) return QStringLiteral("/assetLibrary");
  return QStringLiteral("/assetLibrary?") + items.join(u'&');
}

QMap<QString, QString> optionsOfLinkItems(const QList<QPair<QString, QString>>& items) {
  QMap<QString, QString> options;
  for (const auto& [name, value] : items)
    if (!value.isNull()) options.insert(name, value);
  return options;
}

}  // namespace AssetLibraryPaths
