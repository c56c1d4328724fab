#include "features/taskboard/PelkoRoutine.h"

bool PelkoTriggerConfig::readFrom(const QJsonValue& value, const QString& path,
                                  PelkoTriggerConfig& out,
                                  std::optional<PelkoJson::Failure>& failure) {
  if (!value.isObject()) {
    failure = PelkoJson::Failure{path, QStringLiteral("应为对象")};
    return false;
  }
  const QJsonObject object = value.toObject();
  PelkoJson::LenientReader reader(object);
  fields(out, reader);
  return true;
}

RoutineSolidify::Status RoutineSolidify::Status::fromText(const QString& text) {
  if (text == QLatin1String("pending_review")) return {Kind::pendingReview, text};
  if (text == QLatin1String("confirmed")) return {Kind::confirmed, text};
  if (text == QLatin1String("stale")) return {Kind::stale, text};
  return {Kind::unknown, text};
}

bool RoutineSolidify::Trial::readFrom(const QJsonValue& value, const QString&, Trial& out,
                                      std::optional<PelkoJson::Failure>&) {
  out = {};
  if (!value.isObject()) return true;
  const QJsonObject object = value.toObject();
  PelkoJson::LenientReader reader(object);
  fields(out, reader);
  return true;
}

bool RoutineSolidify::readFrom(const QJsonValue& value, const QString& path, RoutineSolidify& out,
                               std::optional<PelkoJson::Failure>& failure) {
  out = {};
  if (!value.isObject()) return true;
  const QJsonObject object = value.toObject();
  const QJsonValue status = object.value(QLatin1String("status"));
  out.status = Status::fromText(status.isString() ? status.toString() : QString());
  PelkoJson::LenientReader reader(object);
  reader.opt("version", out.version);
  reader.opt("skillId", out.skillId);
  reader.opt("updatedAt", out.updatedAt);
  reader.opt("by", out.by);
  reader.opt("versions", out.versions);
  reader.opt("canRollback", out.canRollback);
  const QJsonValue trial = object.value(QLatin1String("lastTrial"));
  if (!trial.isUndefined() && !trial.isNull()) {
    Trial read;
    Trial::readFrom(trial, path, read, failure);
    out.lastTrial = read;
  }
  return true;
}
