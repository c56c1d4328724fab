#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// Reading and writing the task board's records. Every record lists its fields once, in
// `fields(record, visitor)`, with `req` or `opt` and its lowerCamelCase key; the strict reader,
// the lenient reader and the writer walk that list. The strict reader stops at the first
// failure and keeps its path ("data.columns.todo[3].title"), so one bad card fails the whole
// reply and the log says which.
namespace PelkoJson {

struct Failure {
  QString path;
  QString reason;
  QString text() const { return path + QStringLiteral(": ") + reason; }
};

// Whole numbers only: a fraction, a number inside a string or one beyond 2^53 is no integer.
std::optional<qint64> wholeNumber(const QJsonValue& value);

class Reader;
class LenientReader;
class Writer;

// Values of one JSON type each; a record type reads through its own `fields`.
bool readValue(const QJsonValue& value, QString& out);
bool readValue(const QJsonValue& value, qint64& out);
bool readValue(const QJsonValue& value, bool& out);
QJsonValue writeValue(const QString& value);
QJsonValue writeValue(qint64 value);
QJsonValue writeValue(bool value);

// The strict reader of one object: a required key must hold its type; an optional key may be
// missing or null but never of another type.
class Reader {
 public:
  Reader(const QJsonObject& object, QString path, std::optional<Failure>& failure)
      : object_(object), path_(std::move(path)), failure_(failure) {}

  template <class T>
  void req(const char* key, T& out) {
    if (failure_) return;
    const QJsonValue value = object_.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
      fail(key, QStringLiteral("缺少必填字段"));
      return;
    }
    read(key, value, out);
  }
  template <class T>
  void opt(const char* key, std::optional<T>& out) {
    if (failure_) return;
    const QJsonValue value = object_.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) return;
    T read_{};
    if (read(key, value, read_)) out = std::move(read_);
  }

  QString pathOf(const char* key) const;
  void fail(const char* key, const QString& reason);
  std::optional<Failure>& failure() { return failure_; }

 private:
  template <class T>
  bool read(const char* key, const QJsonValue& value, T& out);

  const QJsonObject& object_;
  QString path_;
  std::optional<Failure>& failure_;
};

// A record whose reading never fails: a key of the wrong type leaves that field without value.
class LenientReader {
 public:
  explicit LenientReader(const QJsonObject& object) : object_(object) {}
  template <class T>
  void opt(const char* key, std::optional<T>& out) {
    T read_{};
    if (readValue(object_.value(QLatin1String(key)), read_)) out = std::move(read_);
  }

 private:
  const QJsonObject& object_;
};

class Writer {
 public:
  template <class T>
  void req(const char* key, const T& value) {
    object.insert(QLatin1String(key), write(value));
  }
  template <class T>
  void opt(const char* key, const std::optional<T>& value) {
    if (value) object.insert(QLatin1String(key), write(*value));
  }
  QJsonObject object;

 private:
  template <class T>
  static QJsonValue write(const T& value);
};

// A record read strictly from `value` (which must be an object) at `path`.
template <class R>
bool readRecord(const QJsonValue& value, const QString& path, R& out,
                std::optional<Failure>& failure) {
  if constexpr (requires { R::readFrom(value, path, out, failure); }) {
    return R::readFrom(value, path, out, failure);
  } else {
    if (!value.isObject()) {
      failure = Failure{path, QStringLiteral("应为对象")};
      return false;
    }
    const QJsonObject object = value.toObject();
    Reader reader(object, path, failure);
    R::fields(out, reader);
    return !failure;
  }
}

template <class R>
QJsonObject writeRecord(const R& record) {
  Writer writer;
  R::fields(record, writer);
  return writer.object;
}

template <class T>
struct IsList : std::false_type {};
template <class T>
struct IsList<QList<T>> : std::true_type {};

template <class T>
bool Reader::read(const char* key, const QJsonValue& value, T& out) {
  if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, qint64> ||
                std::is_same_v<T, bool>) {
    if (readValue(value, out)) return true;
    fail(key, QStringLiteral("类型不对"));
    return false;
  } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
    if (!value.isObject()) {
      fail(key, QStringLiteral("应为对象"));
      return false;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
      if (!it.value().isString()) {
        failure_ = Failure{pathOf(key) + QLatin1Char('.') + it.key(), QStringLiteral("应为字符串")};
        return false;
      }
      out.insert(it.key(), it.value().toString());
    }
    return true;
  } else if constexpr (IsList<T>::value) {
    if (!value.isArray()) {
      fail(key, QStringLiteral("应为数组"));
      return false;
    }
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
      typename T::value_type element{};
      if (!readRecord(array.at(i),
                      pathOf(key) + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'),
                      element, failure_))
        return false;
      out.append(std::move(element));
    }
    return true;
  } else {
    return readRecord(value, pathOf(key), out, failure_);
  }
}

template <class T>
QJsonValue Writer::write(const T& value) {
  if constexpr (std::is_same_v<T, QString> || std::is_same_v<T, qint64> ||
                std::is_same_v<T, bool>) {
    return writeValue(value);
  } else if constexpr (std::is_same_v<T, QMap<QString, QString>>) {
    QJsonObject object;
    for (auto it = value.begin(); it != value.end(); ++it) object.insert(it.key(), it.value());
    return object;
  } else if constexpr (IsList<T>::value) {
    QJsonArray array;
    for (const auto& element : value) array.append(write(element));
    return array;
  } else if constexpr (requires { value.toJsonValue(); }) {
    return value.toJsonValue();
  } else {
    return writeRecord(value);
  }
}

}  // namespace PelkoJson
