#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

class QByteArray;

// Lenient, key-by-key reading of service replies and stored JSON: a value of another type
// counts as missing. "An integer" is a JSON number without a fraction; the text "0" is not 0.
namespace JsonRead {

std::optional<QString> string(const QJsonObject& object, const QString& key);
std::optional<qint64> integer(const QJsonObject& object, const QString& key);
std::optional<double> number(const QJsonObject& object, const QString& key);
std::optional<bool> boolean(const QJsonObject& object, const QString& key);
std::optional<QJsonObject> object(const QJsonObject& object, const QString& key);
std::optional<QJsonArray> array(const QJsonObject& object, const QString& key);
// A list whose entries are all strings; none when any entry is not.
std::optional<QStringList> stringList(const QJsonObject& object, const QString& key);

std::optional<qint64> integer(const QJsonValue& value);
std::optional<QStringList> stringList(const QJsonValue& value);
// A list whose entries are all objects; none when any entry is not.
std::optional<QList<QJsonObject>> objectList(const QJsonValue& value);

// The value at `first` when the object holds that key, whatever its type; else the value at
// `second`. For replies that name a field either way ("goodsCode", "goods_code").
QJsonValue firstPresent(const QJsonObject& object, const QString& first, const QString& second);

// The string at `key`, or `fallback` when it is missing or not a string.
QString stringOr(const QJsonObject& object, const QString& key, const QString& fallback = {});

// A figure the service sends as a JSON number or as decimal text; 0 for anything else and
// for text that does not parse.
double lenientNumber(const QJsonValue& value);

// Parses bytes that must hold a JSON object; none for anything else.
std::optional<QJsonObject> parseObject(const QByteArray& bytes);
// The same, or why not: the parser's message, or `notObject` for JSON of another kind.
std::variant<QJsonObject, QString> parseObjectOrWhy(const QByteArray& bytes,
                                                    const QString& notObject);

// `value` as a log line shows it: a text as it is, a number with `precision` significant
// digits, true or false, anything else as compact JSON ("null" also for no value at all).
QString logText(const QJsonValue& value, int precision = 6);

}  // namespace JsonRead
