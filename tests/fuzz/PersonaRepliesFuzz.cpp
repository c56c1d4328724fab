// The persona folder sync's replies from the service: the input is a bindings list, a plan, a
// bind or an upload answer (its first byte picks the HTTP status, the rest is the body), read
// as the sync reads it: the envelope to a wire result, the bindings it lists and which of them
// this computer picked (against a picked-roots file beside the ledgers), the plan's upload list
// and counts, the upload verdict, and the body as a ledger the service could have planted.
#include "FuzzSupport.h"

#include "workspace/personas/PersonaFolderScanner.h"
#include "workspace/personas/PersonaFolderSyncer.h"
#include "workspace/personas/PersonaLocalRecords.h"
#include "workspace/personas/PersonaPickedRoots.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

VELTO_FUZZ_START(fuzz::App::core)

namespace {

constexpr int kStatuses[] = {200, 200, 200, 400, 401, 403, 404, 409, 413, 429, 500, 503};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static QTemporaryDir ledgers;
  static PersonaPickedRoots picked = [] {
    PersonaPickedRoots roots(ledgers.path());
    roots.remember(7, QDir::homePath() + QStringLiteral("/Documents/Notes"));
    return roots;
  }();
  if (size == 0) return 0;
  const int status = kStatuses[data[0] % std::size(kStatuses)];
  const QByteArray body = fuzz::bytes(data + 1, size - 1);
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  const std::optional<QJsonValue> json =
      error.error == QJsonParseError::NoError
          ? std::optional<QJsonValue>(document.isArray() ? QJsonValue(document.array())
                                                         : QJsonValue(document.object()))
          : std::nullopt;
  const PersonaLocalWire wire = PersonaLocalWire::fromAnswer(status, false, json, std::nullopt);
  PersonaLocalUploadVerdict::fromWire(wire);

  QList<PersonaLocalBinding> listed;
  for (const QJsonValue& value : wire.data.value(QStringLiteral("bindings")).toArray())
    if (const auto binding = PersonaLocalBinding::fromJSON(value)) listed.append(*binding);
  for (const PersonaLocalBinding& binding : PersonaLocalBinding::onThisDevice(listed)) {
    const QString root = QDir::cleanPath(binding.rootPath);
    if (PersonaPickedRoots::refusal(root, QDir::homePath(), {}).isEmpty())
      picked.isPicked(binding.bindingId, root);
  }
  PersonaLocalBinding::fromJSON(wire.data);

  const PersonaLocalPlanResult plan = PersonaLocalPlanResult::fromJSON(wire.data);
  for (const QString& path : plan.upload) plan.uploadReasons.value(path);

  PersonaLocalBindingState::fromJSON(wire.data);
  if (json && json->isObject()) PersonaLocalBindingState::fromJSON(json->toObject());

  // The persona page's binding id, as the bridge hands it over.
  PersonaFolderSyncer::payloadBindingId(
      {{QStringLiteral("bindingId"), QString::fromUtf8(body.left(64))}});
  return 0;
}
