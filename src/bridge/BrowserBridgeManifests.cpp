// The native-messaging manifests and allowed extension ids of BrowserBridgeService.
#include "bridge/BrowserBridgeService.h"

#include "platform/AtomicFile.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kIDsKey = QStringLiteral("BrowserBridgeExtensionIDs");
const QString kHostName = QStringLiteral("cn.velto.browser_bridge");

// Each Chromium-family browser's per-user folder, used when the browser's data folder exists.
const char* const kBrowserFolders[] = {".config/google-chrome", ".config/microsoft-edge",
                                       ".config/chromium"};

bool isExtensionID(const QString& id) {
  if (id.size() != 32) return false;
  for (const QChar c : id) {
    if (c < QLatin1Char('a') || c > QLatin1Char('p')) return false;
  }
  return true;
}

// The stored list: a JSON array of strings, so that an empty list stays a list (the store
// would keep an empty array as no value at all). None when nothing usable is stored.
std::optional<QStringList> storedIDs(const SettingsStore& settings) {
  if (!settings.contains(kIDsKey)) return std::nullopt;
  const QVariant value = settings.value(kIDsKey);
  if (value.typeId() == QMetaType::QStringList) return value.toStringList();
  const QJsonDocument document =
      QJsonDocument::fromJson(settings.value(kIDsKey).toString().toUtf8());
  if (!document.isArray()) return std::nullopt;
  QStringList ids;
  for (const QJsonValue& id : document.array()) {
    if (!id.isString()) return std::nullopt;
    ids.append(id.toString());
  }
  return ids;
}

}  // namespace

const QString& BrowserBridgeService::manifestFileName() {
  static const QString name = kHostName + QStringLiteral(".json");
  return name;
}

QStringList BrowserBridgeService::checkedExtensionIDs(const QStringList& ids,
                                                      qsizetype* dropped) const {
  QStringList kept;
  for (const QString& id : ids) {
    const QString cleaned = id.trimmed().toLower();
    if (cleaned.isEmpty()) continue;
    if (isExtensionID(cleaned)) {
      kept.append(cleaned);
    } else {
      log(QStringLiteral("⚠️ 丢弃格式不对的扩展 ID：") + id.left(64));
      if (dropped) ++*dropped;
    }
  }
  return kept;
}

QStringList BrowserBridgeService::configuredExtensionIDs() const {
  // The stored list is another program's to edit too: what setExtensionIDs would refuse is
  // dropped, and a list of nothing but such ids is as if none were stored.
  if (const auto stored = storedIDs(options_.settings)) {
    qsizetype dropped = 0;
    const QStringList kept = checkedExtensionIDs(*stored, &dropped);
    if (!kept.isEmpty() || dropped == 0) return kept;
    log(QStringLiteral("⚠️ 保存的扩展 ID 都不可用，改用内置的扩展 ID"));
  }
  if (options_.bundledExtensionIDs)
    return checkedExtensionIDs(*options_.bundledExtensionIDs, nullptr);
  return {options_.defaultExtensionID};
}

QStringList BrowserBridgeService::allowedOrigins() const {
  QStringList origins;
  for (const QString& id : configuredExtensionIDs())
    origins.append(QStringLiteral("chrome-extension://") + id + QLatin1Char('/'));
  return origins;
}

std::optional<QString> BrowserBridgeService::hostExecutablePath() const {
  const QFileInfo host(options_.hostProgram);
  if (options_.hostProgram.isEmpty() || !host.isFile() || !host.isExecutable()) return std::nullopt;
  return host.absoluteFilePath();
}

QStringList BrowserBridgeService::manifestDirectories() const {
  return manifestDirectoriesUnder(options_.home);
}

QStringList BrowserBridgeService::manifestDirectoriesUnder(const QString& home) {
  QStringList folders;
  for (const char* browser : kBrowserFolders) {
    const QString data = home + QLatin1Char('/') + QLatin1String(browser);
    if (QFileInfo(data).isDir()) folders.append(data + QStringLiteral("/NativeMessagingHosts"));
  }
  return folders;
}

void BrowserBridgeService::removeManifests() {
  for (const QString& folder : manifestDirectories())
    QFile::remove(folder + QLatin1Char('/') + manifestFileName());
}

std::optional<BrowserBridgeFailure> BrowserBridgeService::installManifests() {
  const std::optional<QString> host = hostExecutablePath();
  if (!host)
    return BrowserBridgeFailure{1, QStringLiteral("App bundle 里找不到 velto-bridge-host")};
  const QStringList origins = allowedOrigins();
  if (origins.isEmpty()) {
    removeManifests();
    log(QStringLiteral(
        "⚠️ 未配置扩展 ID（BrowserBridgeExtensionIDs），已移除 host manifest"));
    return std::nullopt;
  }
  const QByteArray manifest =
      QJsonDocument(
          QJsonObject{
              {QStringLiteral("name"), kHostName},
              {QStringLiteral("description"), QStringLiteral("Velto Browser Operator bridge")},
              {QStringLiteral("path"), *host},
              {QStringLiteral("type"), QStringLiteral("stdio")},
              {QStringLiteral("allowed_origins"), QJsonArray::fromStringList(origins)}})
          .toJson(QJsonDocument::Indented);
  // A browser whose folder cannot be written is skipped; the others still get theirs.
  for (const QString& folder : manifestDirectories()) {
    QDir().mkpath(folder);
    writeFileAtomically(folder + QLatin1Char('/') + manifestFileName(), manifest,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
  }
  return std::nullopt;
}

BrowserBridgeService::IDsSaved BrowserBridgeService::setExtensionIDs(const QStringList& ids) {
  QStringList cleaned;
  for (const QString& id : ids) {
    const QString trimmed = id.trimmed().toLower();
    if (!trimmed.isEmpty()) cleaned.append(trimmed);
  }
  for (const QString& id : cleaned) {
    if (!isExtensionID(id)) {
      return {{},
              BrowserBridgeFailure{3, QStringLiteral("扩展 ID 格式不对：") + id +
                                          QStringLiteral("（应为 32 个 a–p 字母）")}};
    }
  }
  options_.settings.setValue(
      kIDsKey,
      QString::fromUtf8(
          QJsonDocument(QJsonArray::fromStringList(cleaned)).toJson(QJsonDocument::Compact)));
  onMain([this, cleaned] { setExtensionIDsPublished(cleaned); });
  return {cleaned, installManifests()};
}
