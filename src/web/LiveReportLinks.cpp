#include "web/LiveReportLinks.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace {

bool isIdCharacter(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
         u == '-';
}

bool isIdText(const QString& text, qsizetype shortest, qsizetype longest) {
  return text.size() >= shortest && text.size() <= longest &&
         std::all_of(text.cbegin(), text.cend(), isIdCharacter);
}

QString trimmedBlanks(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
  while (start < end && blank(text.at(start))) ++start;
  while (end > start && blank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

}  // namespace

QStringList LiveReportLinks::pathComponents(const QUrl& url) {
  const QString encoded = url.path(QUrl::FullyEncoded);
  QStringList components;
  if (encoded.startsWith(u'/')) components.append(QStringLiteral("/"));
  for (const QString& segment : encoded.split(u'/', Qt::SkipEmptyParts))
    components.append(QUrl::fromPercentEncoding(segment.toUtf8()));
  return components;
}

bool LiveReportLinks::sameSchemeAndHost(const QUrl& url, const QString& base) {
  const QUrl parsed(base, QUrl::StrictMode);
  if (!parsed.isValid() || parsed.host().isEmpty() || url.host().isEmpty()) return false;
  return url.host().compare(parsed.host(), Qt::CaseInsensitive) == 0 &&
         url.scheme().toLower() == parsed.scheme().toLower();
}

bool LiveReportLinks::isShortReportURL(const QUrl& url, const QString& base) {
  if (!sameSchemeAndHost(url, base)) return false;
  const QStringList components = pathComponents(url);
  return components.size() == 3 && components.at(1) == QLatin1String("r") &&
         isIdText(components.at(2), 8, 16);
}

std::optional<QString> LiveReportLinks::liveReportSessionId(const QUrl& url) {
  const QStringList components = pathComponents(url);
  if (components.size() < 3 || components.at(0) != QLatin1String("/") ||
      components.at(1) != QLatin1String("r") || components.at(2) != QLatin1String("live"))
    return std::nullopt;
  return components.size() == 3 ? QString() : components.at(3);
}

std::optional<QStringList> LiveReportLinks::reportIds(const QJsonValue& value) {
  if (!value.isArray()) return std::nullopt;
  const QJsonArray array = value.toArray();
  if (array.isEmpty()) return std::nullopt;
  QStringList ids;
  for (const QJsonValue& element : array) {
    if (!element.isString() || !isIdText(element.toString(), 1, 64)) return std::nullopt;
    ids << element.toString();
  }
  return ids;
}

std::optional<LiveReportLinks::LiveMessage> LiveReportLinks::parseLiveMessage(
    const QJsonValue& body) {
  if (!body.isObject()) return std::nullopt;
  const QJsonObject object = body.toObject();
  const QJsonValue action = object.value(QStringLiteral("action"));
  if (!action.isString()) return std::nullopt;
  const std::optional<QStringList> ids = reportIds(object.value(QStringLiteral("reportIds")));
  if (!ids) return std::nullopt;
  if (action.toString() == QLatin1String("publish")) return LiveMessage{*ids, LiveAction::publish};
  if (action.toString() == QLatin1String("handoff")) return LiveMessage{*ids, LiveAction::handoff};
  return std::nullopt;
}

QString LiveReportLinks::publishText(const QStringList& ids) {
  return QStringLiteral("把报告 ") + ids.join(QLatin1Char(',')) + QStringLiteral(" 做成分享页");
}

std::optional<QUrl> LiveReportLinks::handoffURL(const QJsonValue& ids,
                                                const std::optional<QString>& from) {
  const QString session = from ? trimmedBlanks(*from) : QString();
  if (session.isEmpty()) return std::nullopt;
  const std::optional<QStringList> valid = reportIds(ids);
  if (!valid) return std::nullopt;
  QUrl url;
  url.setScheme(QStringLiteral("velto"));
  url.setHost(QStringLiteral("handoff"));
  QUrlQuery query;
  query.addQueryItem(QStringLiteral("from"), QString::fromLatin1(QUrl::toPercentEncoding(session)));
  query.addQueryItem(QStringLiteral("reports"), valid->join(QLatin1Char(',')));
  url.setQuery(query);
  return url;
}
