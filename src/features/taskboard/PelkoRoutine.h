#pragma once

#include "features/taskboard/PelkoJson.h"

#include <QHashFunctions>
#include <QString>

#include <optional>

// One labelled value of a card's form.
struct ApprovalField {
  QString label;
  QString value;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("label", r.label);
    v.req("value", r.value);
  }
  friend bool operator==(const ApprovalField&, const ApprovalField&) = default;
};

inline size_t qHash(const ApprovalField& field, size_t seed = 0) {
  return qHashMulti(seed, field.label, field.value);
}

// The schedule settings of a routine. The object itself is required to be one, but each field
// inside is read on its own: a value of the wrong type only leaves that field empty.
struct PelkoTriggerConfig {
  std::optional<qint64> hour;
  std::optional<qint64> minute;
  std::optional<QString> dayOfWeek;
  std::optional<QString> runDate;
  std::optional<qint64> days;
  std::optional<qint64> hours;
  std::optional<qint64> minutes;

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.opt("hour", r.hour);
    v.opt("minute", r.minute);
    // The board's only snake_case keys.
    v.opt("day_of_week", r.dayOfWeek);
    v.opt("run_date", r.runDate);
    v.opt("days", r.days);
    v.opt("hours", r.hours);
    v.opt("minutes", r.minutes);
  }
  static bool readFrom(const QJsonValue& value, const QString& path, PelkoTriggerConfig& out,
                       std::optional<PelkoJson::Failure>& failure);
  friend bool operator==(const PelkoTriggerConfig&, const PelkoTriggerConfig&) = default;
};

// What became of turning a routine or a card into a skill. Never fails a reply: whatever is
// unreadable is left without value, and an unknown status keeps its text.
struct RoutineSolidify {
  struct Status {
    enum class Kind { pendingReview, confirmed, stale, unknown };
    Kind kind = Kind::unknown;
    // The text on the wire; for an unknown status the text held (possibly empty).
    QString text;

    static Status fromText(const QString& text);
    QJsonValue toJsonValue() const { return text; }
    friend bool operator==(const Status&, const Status&) = default;
  };
  struct Trial {
    std::optional<qint64> version;
    std::optional<bool> ok;
    std::optional<QString> at;

    template <class Self, class V>
    static void fields(Self& r, V& v) {
      v.opt("version", r.version);
      v.opt("ok", r.ok);
      v.opt("at", r.at);
    }
    static bool readFrom(const QJsonValue& value, const QString& path, Trial& out,
                         std::optional<PelkoJson::Failure>& failure);
    friend bool operator==(const Trial&, const Trial&) = default;
  };

  Status status;
  std::optional<qint64> version;
  std::optional<QString> skillId;
  std::optional<QString> updatedAt;
  std::optional<QString> by;
  std::optional<qint64> versions;
  std::optional<bool> canRollback;
  std::optional<Trial> lastTrial;

  // The writer's field list; reading goes through readFrom.
  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("status", r.status);
    v.opt("version", r.version);
    v.opt("skillId", r.skillId);
    v.opt("updatedAt", r.updatedAt);
    v.opt("by", r.by);
    v.opt("versions", r.versions);
    v.opt("canRollback", r.canRollback);
    v.opt("lastTrial", r.lastTrial);
  }
  static bool readFrom(const QJsonValue& value, const QString& path, RoutineSolidify& out,
                       std::optional<PelkoJson::Failure>& failure);
  friend bool operator==(const RoutineSolidify&, const RoutineSolidify&) = default;
};

// One recurring task of the board, started on a schedule.
struct PelkoRoutine {
  qint64 routineId = 0;
  QString name;
  std::optional<QString> taskType;
  std::optional<QString> triggerType;
  std::optional<PelkoTriggerConfig> triggerConfig;
  std::optional<QString> nextRunAt;
  bool enabled = false;
  std::optional<QString> aiTaskPrompt;
  std::optional<QString> executionTarget;
  std::optional<QString> missPolicy;
  std::optional<QString> containerId;
  std::optional<QString> folderPath;
  std::optional<RoutineSolidify> solidify;

  qint64 id() const { return routineId; }

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("routineId", r.routineId);
    v.req("name", r.name);
    v.opt("taskType", r.taskType);
    v.opt("triggerType", r.triggerType);
    v.opt("triggerConfig", r.triggerConfig);
    v.opt("nextRunAt", r.nextRunAt);
    v.req("enabled", r.enabled);
    v.opt("aiTaskPrompt", r.aiTaskPrompt);
    v.opt("executionTarget", r.executionTarget);
    v.opt("missPolicy", r.missPolicy);
    v.opt("containerId", r.containerId);
    v.opt("folderPath", r.folderPath);
    v.opt("solidify", r.solidify);
  }
  friend bool operator==(const PelkoRoutine&, const PelkoRoutine&) = default;
};
