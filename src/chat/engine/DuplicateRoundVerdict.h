#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

struct RoundDuplicate;

// Where the earlier round of a duplicate stands after one round-status query: failed (with
// the service's error text when it gave one), still waiting for its answer, or landed.
class DuplicateRoundVerdict {
 public:
  enum class Kind { failed, waiting, landed };

  static DuplicateRoundVerdict failed(std::optional<QString> reason = std::nullopt);
  static DuplicateRoundVerdict waiting();
  static DuplicateRoundVerdict landed();

  // The verdict on a round-status reply: `httpStatus` is 0 without an HTTP response, `reply`
  // the body when it is a JSON object.
  static DuplicateRoundVerdict judge(const RoundDuplicate& duplicate, int httpStatus,
                                     const std::optional<QJsonObject>& reply);
  // The reply's "status" as the verdict reads it: "unknown" unless a 200 reply names one.
  static QString replyStatus(int httpStatus, const std::optional<QJsonObject>& reply);

  Kind kind() const { return kind_; }
  // Only a failure carries one, and never an empty one.
  const std::optional<QString>& reason() const { return reason_; }
  // "failed", "waiting" or "landed", for log lines.
  QString name() const;

  friend bool operator==(const DuplicateRoundVerdict&, const DuplicateRoundVerdict&) = default;

 private:
  DuplicateRoundVerdict(Kind kind, std::optional<QString> reason)
      : kind_(kind), reason_(std::move(reason)) {}

  Kind kind_;
  std::optional<QString> reason_;
};
