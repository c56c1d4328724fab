#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// The records of the pattern endpoints. Keys are the field names as they stand (lowerCamelCase).
// Unlike most replies these decode strictly: a required key that is missing or of another JSON
// type fails the record, and an optional key may be missing or null but not of another type;
// one failing entry fails the whole reply. Only `PatternOption` reads its keys after "type"
// leniently. A decoder that fails leaves a text saying which key in `error`.

// Body measurements, keyed by measurement, in millimetres.
using PatternMillimetres = QMap<QString, double>;

struct PatternDesignInfo {
  QString id;
  QString name;
  std::optional<QString> description;
  std::optional<QString> category;
  // The heading the design list groups it under.
  std::optional<QString> categoryLabel;

  bool operator==(const PatternDesignInfo&) const = default;
  static std::optional<PatternDesignInfo> decode(const QJsonValue& value, QString* error);
};

struct PatternMeasurementField {
  QString key;
  QString label;

  bool operator==(const PatternMeasurementField&) const = default;
  static std::optional<PatternMeasurementField> decode(const QJsonValue& value, QString* error);
};

// One tunable parameter of a design. "default" fills at most one of the three defaults: a
// boolean, else a number, else a string.
struct PatternOption {
  QString name;
  QString type;
  QString label;
  QString group;
  QString groupLabel;
  bool isAdvanced = false;
  std::optional<double> min;
  std::optional<double> max;
  std::optional<QStringList> list;
  std::optional<double> defaultNumber;
  std::optional<bool> defaultBool;
  std::optional<QString> defaultString;

  bool operator==(const PatternOption&) const = default;
  static std::optional<PatternOption> decode(const QJsonValue& value, QString* error);
};

struct PatternSchema {
  QString id;
  QString name;
  QList<PatternMeasurementField> required;
  QList<PatternMeasurementField> optional;
  // None when the design has no "options" object.
  std::optional<QList<PatternOption>> tunable;

  bool operator==(const PatternSchema&) const = default;
  static std::optional<PatternSchema> decode(const QJsonValue& value, QString* error);
  QList<PatternOption> tunableOptions() const { return tunable.value_or(QList<PatternOption>()); }
};

struct PatternStandardSize {
  QString size;  // the button text
  QString model;
  PatternMillimetres measurements;

  bool operator==(const PatternStandardSize&) const = default;
  static std::optional<PatternStandardSize> decode(const QJsonValue& value, QString* error);
};

struct PatternStandardSizeGroup {
  QString gender;
  QString label;
  QList<PatternStandardSize> sizes;

  bool operator==(const PatternStandardSizeGroup&) const = default;
  static std::optional<PatternStandardSizeGroup> decode(const QJsonValue& value, QString* error);
};

struct PatternStandardSizes {
  QString design;
  QList<PatternStandardSizeGroup> groups;

  bool operator==(const PatternStandardSizes&) const = default;
  static std::optional<PatternStandardSizes> decode(const QJsonValue& value, QString* error);
};

struct PatternProfile {
  qint64 id = 0;
  QString name;
  PatternMillimetres measurements;
  std::optional<QString> updatedAt;

  bool operator==(const PatternProfile&) const = default;
  static std::optional<PatternProfile> decode(const QJsonValue& value, QString* error);
};

// How the service cut the pattern onto sheets of one paper.
struct PatternPagination {
  qint64 pages = 0;
  qint64 cols = 0;
  qint64 rows = 0;
  QString page;

  bool operator==(const PatternPagination&) const = default;
  static std::optional<PatternPagination> decode(const QJsonValue& value, QString* error);
};

struct PatternDraftResult {
  QString design;
  QString svg;  // the whole SVG document
  std::optional<PatternPagination> pagination;

  bool operator==(const PatternDraftResult&) const = default;
  static std::optional<PatternDraftResult> decode(const QJsonValue& value, QString* error);
};

struct PatternSaveResult {
  qint64 id = 0;
  QString name;

  bool operator==(const PatternSaveResult&) const = default;
  static std::optional<PatternSaveResult> decode(const QJsonValue& value, QString* error);
};

// A reply's "data" list, every entry decoded by `Record::decode`; none when "data" is no list
// or any entry fails.
template <typename Record>
std::optional<QList<Record>> decodePatternList(const QJsonValue& value, QString* error);
