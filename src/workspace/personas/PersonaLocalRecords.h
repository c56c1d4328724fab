#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The records of the local-folder sync. Relative paths are "/"-joined, NFC, without "." or "..".

enum class PersonaLocalSyncKind { incremental = 0, full = 1 };
std::optional<PersonaLocalSyncKind> personaSyncKindFromRaw(int raw);
// The stronger of two pending requests.
inline PersonaLocalSyncKind mergeSyncKinds(PersonaLocalSyncKind a, PersonaLocalSyncKind b) {
  return a > b ? a : b;
}

// What a scan saw of one file, without reading it.
struct PersonaLocalStat {
  qint64 size = 0;
  double mtime = 0;  // seconds since 1970, fraction kept
  bool operator==(const PersonaLocalStat&) const = default;
};

// One ledger entry: what was last reported for one file.
struct PersonaLocalFileState {
  qint64 size = 0;
  double mtime = 0;
  QString sha256;
  bool operator==(const PersonaLocalFileState&) const = default;
};

struct PersonaLocalSkippedState {
  QString reason;
  qint64 size = 0;
  bool operator==(const PersonaLocalSkippedState&) const = default;
};

using PersonaLocalStats = QHash<QString, PersonaLocalStat>;
using PersonaLocalFiles = QHash<QString, PersonaLocalFileState>;
using PersonaLocalSkips = QHash<QString, PersonaLocalSkippedState>;

// The ledger of one binding on this device, kept between rounds as "binding-<id>.json".
struct PersonaLocalBindingState {
  qint64 bindingId = 0;
  QString rootPath;
  std::optional<quint64> lastEventId;
  PersonaLocalFiles files;
  PersonaLocalSkips skipped;
  bool operator==(const PersonaLocalBindingState&) const = default;

  QJsonObject toJSON() const;
  // None when a required member is missing or of the wrong type.
  static std::optional<PersonaLocalBindingState> fromJSON(const QJsonObject& object);
};

// One binding as the service lists it.
struct PersonaLocalBinding {
  qint64 bindingId = 0;
  QString rootPath;
  QString status;
  std::optional<bool> isThisDevice;
  bool operator==(const PersonaLocalBinding&) const = default;

  static std::optional<PersonaLocalBinding> fromJSON(const QJsonValue& value);
  // Those whose this-device flag is true, in order.
  static QList<PersonaLocalBinding> onThisDevice(const QList<PersonaLocalBinding>& bindings);
};

// The service's answer to a plan.
struct PersonaLocalPlanResult {
  QString status;
  std::optional<QString> statusReason;
  QStringList upload;
  QHash<QString, QString> uploadReasons;
  std::optional<qint64> pendingRemovals;  // only reported, never acted on
  int rejectedCount = 0;
  int overflowCount = 0;
  int duplicateCount = 0;

  static PersonaLocalPlanResult fromJSON(const QJsonObject& data);
};

// The result of one exchange with the persona-local endpoints.
struct PersonaLocalWire {
  bool ok = false;
  QJsonObject data;  // the answer's "data" object when ok
  std::optional<int> status;
  std::optional<QString> reason;
  QString message;

  static PersonaLocalWire success(const QJsonObject& data) { return {true, data, {}, {}, {}}; }
  static PersonaLocalWire failure(std::optional<int> status, std::optional<QString> reason,
                                  const QString& message) {
    return {false, {}, status, std::move(reason), message};
  }
  // `status` none with `noAnswer`: the transfer produced no HTTP answer. `body` none: empty or
  // not JSON.
  static PersonaLocalWire fromAnswer(std::optional<int> status, bool noAnswer,
                                     const std::optional<QJsonValue>& body,
                                     const std::optional<QString>& errorText);
};

// The verdict on one upload.
struct PersonaLocalUploadVerdict {
  enum class Kind { noted, stopPaused, stopGone, retryLater, uploaded };
  Kind kind = Kind::uploaded;
  QString text;
  bool operator==(const PersonaLocalUploadVerdict&) const = default;

  static PersonaLocalUploadVerdict fromWire(const PersonaLocalWire& wire);
};
