#include "workspace/personas/PersonaLocalRecords.h"

#include "core/JsonRead.h"

#include <QJsonArray>

#include <cmath>
#include <limits>

std::optional<PersonaLocalSyncKind> personaSyncKindFromRaw(int raw) {
  if (raw == 0) return PersonaLocalSyncKind::incremental;
  if (raw == 1) return PersonaLocalSyncKind::full;
  return std::nullopt;
}

QJsonObject PersonaLocalBindingState::toJSON() const {
  QJsonObject fileObjects;
  for (auto it = files.cbegin(); it != files.cend(); ++it) {
    fileObjects.insert(it.key(), QJsonObject{{QStringLiteral("size"), it->size},
                                             {QStringLiteral("mtime"), it->mtime},
                                             {QStringLiteral("sha256"), it->sha256}});
  }
  QJsonObject skipObjects;
  for (auto it = skipped.cbegin(); it != skipped.cend(); ++it) {
    skipObjects.insert(it.key(), QJsonObject{{QStringLiteral("reason"), it->reason},
                                             {QStringLiteral("size"), it->size}});
  }
  QJsonObject object{{QStringLiteral("bindingId"), bindingId},
                     {QStringLiteral("rootPath"), rootPath},
                     {QStringLiteral("files"), fileObjects},
                     {QStringLiteral("skipped"), skipObjects}};
  if (lastEventId) object.insert(QStringLiteral("lastEventId"), qint64(*lastEventId));
  return object;
}

std::optional<PersonaLocalBindingState> PersonaLocalBindingState::fromJSON(
    const QJsonObject& object) {
  PersonaLocalBindingState state;
  const auto id = JsonRead::integer(object.value(QStringLiteral("bindingId")));
  const QJsonValue root = object.value(QStringLiteral("rootPath"));
  const QJsonValue files = object.value(QStringLiteral("files"));
  if (!id || !root.isString() || !files.isObject()) return std::nullopt;
  state.bindingId = *id;
  state.rootPath = root.toString();
  if (object.contains(QStringLiteral("lastEventId"))) {
    const auto event = JsonRead::integer(object.value(QStringLiteral("lastEventId")));
    if (!event || *event < 0) return std::nullopt;
    state.lastEventId = quint64(*event);
  }
  const QJsonObject fileObjects = files.toObject();
  for (auto it = fileObjects.constBegin(); it != fileObjects.constEnd(); ++it) {
    const QJsonObject entry = it.value().toObject();
    const auto size = JsonRead::integer(entry.value(QStringLiteral("size")));
    const QJsonValue mtime = entry.value(QStringLiteral("mtime"));
    const QJsonValue sha = entry.value(QStringLiteral("sha256"));
    if (!it.value().isObject() || !size || !mtime.isDouble() || !sha.isString())
      return std::nullopt;
    state.files.insert(it.key(), {*size, mtime.toDouble(), sha.toString()});
  }
  if (object.contains(QStringLiteral("skipped"))) {
    const QJsonValue skipped = object.value(QStringLiteral("skipped"));
    if (!skipped.isObject()) return std::nullopt;
    const QJsonObject skipObjects = skipped.toObject();
    for (auto it = skipObjects.constBegin(); it != skipObjects.constEnd(); ++it) {
      const QJsonObject entry = it.value().toObject();
      const QJsonValue reason = entry.value(QStringLiteral("reason"));
      const auto size = JsonRead::integer(entry.value(QStringLiteral("size")));
      if (!it.value().isObject() || !reason.isString() || !size) return std::nullopt;
      state.skipped.insert(it.key(), {reason.toString(), *size});
    }
  }
  return state;
}

std::optional<PersonaLocalBinding> PersonaLocalBinding::fromJSON(const QJsonValue& value) {
  if (!value.isObject()) return std::nullopt;
  const QJsonObject object = value.toObject();
  const QJsonValue id = object.value(QStringLiteral("bindingId"));
  const QJsonValue root = object.value(QStringLiteral("rootPath"));
  if (!id.isDouble() || !root.isString() || root.toString().isEmpty()) return std::nullopt;
  const double number = std::trunc(id.toDouble());
  if (!std::isfinite(number) || std::fabs(number) >= 9.2e18) return std::nullopt;
  PersonaLocalBinding binding;
  binding.bindingId = qint64(number);
  binding.rootPath = root.toString();
  binding.status = object.value(QStringLiteral("status")).toString();
  const QJsonValue device = object.value(QStringLiteral("isThisDevice"));
  if (device.isBool()) binding.isThisDevice = device.toBool();
  return binding;
}

QList<PersonaLocalBinding> PersonaLocalBinding::onThisDevice(
    const QList<PersonaLocalBinding>& bindings) {
  QList<PersonaLocalBinding> kept;
  for (const PersonaLocalBinding& binding : bindings)
    if (binding.isThisDevice.value_or(false)) kept.append(binding);
  return kept;
}

PersonaLocalPlanResult PersonaLocalPlanResult::fromJSON(const QJsonObject& data) {
  PersonaLocalPlanResult result;
  result.status = data.value(QStringLiteral("status")).toString();
  const QJsonValue reason = data.value(QStringLiteral("statusReason"));
  if (reason.isString()) result.statusReason = reason.toString();
  const QJsonValue upload = data.value(QStringLiteral("upload"));
  const QJsonArray entries = upload.toArray();
  const bool allObjects =
      std::all_of(entries.begin(), entries.end(), [](const QJsonValue& v) { return v.isObject(); });
  if (upload.isArray() && allObjects) {
    for (const QJsonValue& entry : entries) {
      const QJsonValue path = entry.toObject().value(QStringLiteral("rel_path"));
      if (!path.isString()) continue;
      result.upload.append(path.toString());
      result.uploadReasons.insert(path.toString(),
                                  entry.toObject().value(QStringLiteral("reason")).toString());
    }
  }
  const QJsonValue pending = data.value(QStringLiteral("pendingRemovals"));
  if (pending.isDouble()) result.pendingRemovals = pending.toInteger();
  const auto count = [&data](const char* key) {
    const QJsonValue value = data.value(QLatin1String(key));
    return value.isArray() ? int(value.toArray().size()) : 0;
  };
  result.rejectedCount = count("rejected");
  result.overflowCount = count("overflow");
  result.duplicateCount = count("duplicates");
  return result;
}

PersonaLocalWire PersonaLocalWire::fromAnswer(std::optional<int> status, bool noAnswer,
                                              const std::optional<QJsonValue>& body,
                                              const std::optional<QString>& errorText) {
  if (noAnswer || !status) {
    return failure(std::nullopt, std::nullopt,
                   QStringLiteral("没连上服务器（") + errorText.value_or(QStringLiteral("无答复")) +
                       QStringLiteral("）"));
  }
  const QJsonObject object = body && body->isObject() ? body->toObject() : QJsonObject();
  if (*status >= 200 && *status <= 299) {
    const QJsonValue data = object.value(QStringLiteral("data"));
    if (data.isObject()) return success(data.toObject());
    return failure(status, std::nullopt,
                   QStringLiteral("服务端回的内容形状不对（HTTP %1）").arg(*status));
  }
  const QString plain = QStringLiteral("HTTP %1").arg(*status);
  const QJsonValue detail = object.value(QStringLiteral("detail"));
  if (detail.isObject()) {
    const QJsonObject inner = detail.toObject();
    const QJsonValue reason = inner.value(QStringLiteral("reason"));
    const QJsonValue message = inner.value(QStringLiteral("message"));
    return failure(status, reason.isString() ? std::optional(reason.toString()) : std::nullopt,
                   message.isString() ? message.toString() : plain);
  }
  if (detail.isString()) return failure(status, std::nullopt, detail.toString());
  return failure(status, std::nullopt, plain);
}

PersonaLocalUploadVerdict PersonaLocalUploadVerdict::fromWire(const PersonaLocalWire& wire) {
  using Kind = PersonaLocalUploadVerdict::Kind;
  if (wire.ok) return {Kind::uploaded, {}};
  const int status = wire.status.value_or(0);
  const QString reason = wire.reason.value_or(QString());
  const auto verdict = [&wire](Kind kind) { return PersonaLocalUploadVerdict{kind, wire.message}; };
  if (status == 403) {
    const bool gone =
        reason == QLatin1String("wrong_device") || reason == QLatin1String("device_required");
    return verdict(gone ? Kind::stopGone : Kind::retryLater);
  }
  if (status == 404) return verdict(Kind::stopGone);
  if (status == 409) {
    if (reason == QLatin1String("binding_paused")) return verdict(Kind::stopPaused);
    if (reason == QLatin1String("over_limit") || reason == QLatin1String("removed_by_you"))
      return verdict(Kind::noted);
    return verdict(Kind::retryLater);
  }
  if (status == 413 || status == 422) return verdict(Kind::noted);
  return verdict(Kind::retryLater);
}
