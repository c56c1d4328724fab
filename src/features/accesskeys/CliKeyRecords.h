#pragma once

#include "features/accesskeys/CliTool.h"

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The records of the access-key feature and how they are read from the service's JSON. Every
// decoder is lenient field by field: a value of another type counts as missing; only the
// fields a record cannot do without make it unreadable, and an unreadable list entry is skipped.

using CliScopeSet = QSet<QString>;

// A time field of a key: parsed, kept as the text that no format matched, or absent.
struct CliKeyTime {
  struct Absent {
    bool operator==(const Absent&) const = default;
  };
  std::variant<Absent, QDateTime, QString> value;

  bool operator==(const CliKeyTime&) const = default;
  bool isAbsent() const { return std::holds_alternative<Absent>(value); }
  const QDateTime* at() const { return std::get_if<QDateTime>(&value); }
  const QString* unparsed() const { return std::get_if<QString>(&value); }

  // Five formats in order, read in en_US_POSIX and the local time zone unless the text carries
  // an offset; blank or non-string values are absent.
  static CliKeyTime parse(const QJsonValue& value);
};

struct CliKeyStatus {
  enum class Kind { active, expired, idleDisabled, revoked, unknown };
  Kind kind = Kind::unknown;
  QString raw;  // the text as received (for unknown, what the badge shows)

  bool operator==(const CliKeyStatus&) const = default;
  // Compared exactly: "Active" is unknown.
  static CliKeyStatus fromRaw(const QString& raw);
};

struct CliAccessKey {
  qint64 id = 0;
  CliKeyStatus status;
  QString keyPrefix;
  QString label;
  QStringList scopes;
  QString tenantCode;
  CliKeyTime createdAt;
  CliKeyTime expiresAt;
  CliKeyTime lastUsedAt;
  CliKeyTime revokedAt;
  bool renewable = false;
  bool expiringSoon = false;

  bool operator==(const CliAccessKey&) const = default;
  // None unless "keyId" is an integer and "status" a non-empty string.
  static std::optional<CliAccessKey> decode(const QJsonValue& value);
  // The readable keys of an array, in order; empty for anything else.
  static QList<CliAccessKey> decodeList(const QJsonValue& value);
};

// The full key text, shown once after creation. Its description names only the prefix, so
// that the key cannot reach a log line or an error text through it.
struct CliKeyPlaintext {
  QString key;
  CliAccessKey row;

  bool operator==(const CliKeyPlaintext&) const = default;
  QString description() const;
};

struct CliKeyScope {
  enum class Risk { safe, caution, danger, billed };
  QString id;
  QString title;
  QString detail;
  Risk risk = Risk::danger;
  std::optional<QString> consequence;
  bool isDefault = false;
  std::optional<QString> tag;

  bool operator==(const CliKeyScope&) const = default;
  static std::optional<CliKeyScope> decode(const QJsonObject& object);
  // The twelve scopes offered until the service sends its own catalogue.
  static const QList<CliKeyScope>& builtInCatalog();
};

struct CliKeyScopePreset {
  QString id;
  QString title;
  QStringList scopes;
  QString detail;
  std::optional<QString> warn;

  bool operator==(const CliKeyScopePreset&) const = default;
  static std::optional<CliKeyScopePreset> decode(const QJsonObject& object);
};

struct CliKeyScopeGrid {
  struct Column {
    QString key;
    QString title;
    bool operator==(const Column&) const = default;
  };
  struct Row {
    QString key;
    QString title;
    std::optional<QString> read;
    std::optional<QString> write;
    bool operator==(const Row&) const = default;
    static std::optional<Row> decode(const QJsonValue& value);
  };
  QList<Column> columns;
  QList<Row> rows;

  bool operator==(const CliKeyScopeGrid&) const = default;
  // Read and write columns only (the missing one added, read first); none without rows.
  static std::optional<CliKeyScopeGrid> decode(const QJsonValue& value);
  static CliScopeSet scopeIds(const QList<Row>& rows);
};

// What the service offers to choose from: the scopes in display order, the presets and the
// read/write grid. It starts as the built-in catalogue and follows successful list replies.
struct CliKeyCatalogue {
  QList<CliKeyScope> scopes = CliKeyScope::builtInCatalog();
  bool isFallback = true;
  QList<CliKeyScopePreset> presets;
  std::optional<CliKeyScopeGrid> grid;

  bool operator==(const CliKeyCatalogue&) const = default;

  CliScopeSet defaultIds() const;
  // The scope with that id, or a danger-level stand-in titled with the id.
  CliKeyScope lookup(const QString& id) const;
  std::optional<CliKeyScope::Risk> riskOf(const QString& id) const;
  std::optional<QString> tagOf(const QString& id) const;
  // Catalogue scopes, in catalogue order, in `selection` but not in `old`.
  QList<CliKeyScope> added(const CliScopeSet& old, const CliScopeSet& selection) const;
  // Catalogue scopes that no grid cell holds (all of them without a grid).
  QList<CliKeyScope> outsideGrid() const;
  // Flips `id`; unchecking a row's read also drops its write, checking a write adds its read.
  CliScopeSet toggle(const QString& id, const CliScopeSet& selection) const;
  // The selection plus the read id of each full grid row whose write id it holds.
  CliScopeSet normalize(const CliScopeSet& selection) const;
  // The first preset whose scopes, as a set, equal the selection.
  std::optional<CliKeyScopePreset> matching(const CliScopeSet& selection) const;
  // A scope chip's title (the id for an unknown scope) and its tag, if any.
  std::pair<QString, std::optional<QString>> chipLabel(const QString& id) const;

 private:
  const CliKeyScope* find(const QString& id) const;
};

// Why a label cannot be used, or none: blank, or more than 128 code points after trimming.
std::optional<QString> validateKeyLabel(const QString& label);
inline constexpr int kKeyLabelLimit = 128;
// "<tool> · <computer>", or the tool's name alone for a blank computer name.
QString suggestedKeyLabel(CliTool tool, const QString& computerName);
// "yyyy-MM-dd HH:mm" in zh_CN and the local time zone.
QString formatKeyTime(const QDateTime& time);
