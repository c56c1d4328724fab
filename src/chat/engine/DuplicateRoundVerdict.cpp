#include "chat/engine/DuplicateRoundVerdict.h"

#include "chat/engine/RoundDuplicate.h"
#include "core/EnumRawText.h"
#include "core/JsonRead.h"

DuplicateRoundVerdict DuplicateRoundVerdict::failed(std::optional<QString> reason) {
  if (reason && reason->isEmpty()) reason.reset();
  return DuplicateRoundVerdict(Kind::failed, std::move(reason));
}

DuplicateRoundVerdict DuplicateRoundVerdict::waiting() {
  return DuplicateRoundVerdict(Kind::waiting, std::nullopt);
}

DuplicateRoundVerdict DuplicateRoundVerdict::landed() {
  return DuplicateRoundVerdict(Kind::landed, std::nullopt);
}

QString DuplicateRoundVerdict::replyStatus(int httpStatus,
                                           const std::optional<QJsonObject>& reply) {
  if (httpStatus != 200 || !reply) return QStringLiteral("unknown");
  return JsonRead::string(*reply, QStringLiteral("status")).value_or(QStringLiteral("unknown"));
}

DuplicateRoundVerdict DuplicateRoundVerdict::judge(const RoundDuplicate& duplicate, int httpStatus,
                                                   const std::optional<QJsonObject>& reply) {
  const QString status = replyStatus(httpStatus, reply);
  if (status == QLatin1String("done")) return landed();
  if (status == QLatin1String("error") || status == QLatin1String("aborted")) {
    return failed(reply ? JsonRead::string(*reply, QStringLiteral("error")) : std::nullopt);
  }
  // Any other kind names an earlier round that no longer runs, so its answer is in.
  if (duplicate.kind != QLatin1String("in_flight")) return landed();
  if (!duplicate.pointsTo) return waiting();
  // The latest assistant message counts whatever the HTTP status was.
  std::optional<QString> latestId;
  if (reply) {
    if (const std::optional<QJsonObject> latest =
            JsonRead::object(*reply, QStringLiteral("latest_assistant"))) {
      latestId = JsonRead::string(*latest, QStringLiteral("msg_id"));
    }
  }
  return latestId == duplicate.pointsTo ? landed() : waiting();
}

QString DuplicateRoundVerdict::name() const {
  static constexpr EnumRawText::Table<Kind, 3> names = {{
      {Kind::failed, "failed"},
      {Kind::waiting, "waiting"},
      {Kind::landed, "landed"},
  }};
  return EnumRawText::raw(names, kind_);
}
