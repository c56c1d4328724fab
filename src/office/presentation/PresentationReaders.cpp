#include "office/presentation/PresentationReaders.h"

#include <QRegularExpression>
#include <QStringList>

#include <limits>

namespace {

// The look-behind keeps "第3页" (the third page) from counting as a page count.
const QRegularExpression& pageCountPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("(?<!第)([0-9一二三四五六七八九十百两]+)\\s*[页張张頁]"));
  return pattern;
}

const QRegularExpression& feishuDocPattern() {
  static const QRegularExpression pattern(
      QStringLiteral("https?://[^\\s/]+\\.feishu\\.cn/(docx|doc|wiki)/([A-Za-z0-9_-]+)"));
  return pattern;
}

const QRegularExpression& webLinkPattern() {
  static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"']+"));
  return pattern;
}

const QString kLinkTrim = QStringLiteral("。，,.;；)）】");

int numeralValue(QChar c) {
  static const QString digits = QStringLiteral("零一二三四五六七八九");
  if (c == u'两') return 2;
  return int(digits.indexOf(c));
}

}  // namespace

namespace PresentationReaders {

std::optional<QString> feishuDocLink(const QString& text) {
  const QRegularExpressionMatch match = feishuDocPattern().match(text);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(0);
}

std::optional<QString> extractWebLink(const QString& text) {
  auto matches = webLinkPattern().globalMatch(text);
  while (matches.hasNext()) {
    QString link = matches.next().captured(0);
    if (link.contains(QStringLiteral("feishu.cn"), Qt::CaseInsensitive)) continue;
    qsizetype start = 0;
    qsizetype end = link.size();
    while (start < end && kLinkTrim.contains(link.at(start))) ++start;
    while (end > start && kLinkTrim.contains(link.at(end - 1))) --end;
    if (end > start) return link.mid(start, end - start);
  }
  return std::nullopt;
}

std::optional<qint64> parseChineseNumeral(const QString& text) {
  qint64 total = 0;
  qint64 digit = 0;
  for (const QChar c : text) {
    if (const int value = numeralValue(c); value >= 0) {
      digit = value;
    } else if (c == u'十' || c == u'百') {
      total += (digit == 0 ? 1 : digit) * (c == u'十' ? 10 : 100);
      digit = 0;
    } else {
      return std::nullopt;
    }
  }
  const qint64 result = total + digit;
  if (result < 1) return std::nullopt;
  return result;
}

std::optional<qint64> parseCount(const QString& text) {
  static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
  if (decimal.match(text).hasMatch()) {
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    if (ok) return value;
  }
  return parseChineseNumeral(text);
}

std::optional<int> parsePageCount(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  auto matches = pageCountPattern().globalMatch(text);
  QString last;
  bool found = false;
  while (matches.hasNext()) {
    last = matches.next().captured(1);
    found = true;
  }
  if (!found) return std::nullopt;
  const std::optional<qint64> count = parseCount(last);
  if (!count || *count < 1 || *count > 200) return std::nullopt;
  return int(*count);
}

std::optional<int> requestedPageCount(const QList<PPTChatMessage>& messages) {
  QStringList texts;
  for (const PPTChatMessage& message : messages)
    if (message.role == PPTChatMessage::Role::user && !message.isSystem) texts.append(message.text);
  return parsePageCount(texts.join(u'\n'));
}

bool isGenerateIntent(const QString& text) {
  static const QStringList negations{QStringLiteral("不要"), QStringLiteral("别生"),
                                     QStringLiteral("别做"), QStringLiteral("别出来"),
                                     QStringLiteral("先别"), QStringLiteral("暂时不"),
                                     QStringLiteral("不用")};
  static const QStringList phrases{
      QStringLiteral("生成"),     QStringLiteral("开始生成"), QStringLiteral("直接生成"),
      QStringLiteral("帮我生成"), QStringLiteral("先生成"),   QStringLiteral("做出来"),
      QStringLiteral("做一下"),   QStringLiteral("做一份"),   QStringLiteral("出来看看"),
      QStringLiteral("生成看看")};
  for (const QString& negation : negations)
    if (text.contains(negation)) return false;
  for (const QString& phrase : phrases)
    if (text.contains(phrase)) return true;
  return false;
}

}  // namespace PresentationReaders
