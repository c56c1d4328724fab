#include "core/ConfigManager.h"

#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/KeychainManager.h"
#include "core/Sha256.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "platform/ReplySizeCap.h"
#include "platform/SettingsStore.h"
#include "platform/SharedInstance.h"
#include "platform/SharedNetworkSession.h"
#include "platform/WriteFailure.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPainter>
#include <QReadLocker>
#include <QScreen>
#include <QWriteLocker>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace {

const QString kTag = QStringLiteral("ConfigManager");
// Without progress for this long, an avatar download is given up.
constexpr std::chrono::milliseconds kAvatarDownloadTimeout{30'000};

void logInfo(const QString& message) {
  AppLogger::shared().log(kTag, message);
}

bool isBlank(const std::optional<QString>& value) {
  return !value || value->isEmpty();
}

QString prefixOrNil(const std::optional<QString>& value) {
  return value ? value->left(8) : QStringLiteral("nil");
}

bool isHttpURL(const QUrl& url) {
  const QString scheme = url.scheme();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// Above this many UTF-8 bytes a code is no folder name: file systems take at most 255.
constexpr qsizetype kLongestFolderNameBytes = 200;

// Whether `code` cannot stand as exactly one folder name below a base folder: "/" "." and ".."
// lead elsewhere, the system cuts a path at NUL, and a blank name is no tenant's name.
bool isUnsafeFolderName(const QString& code) {
  return code.contains(QLatin1Char('/')) || code.contains(QChar(u'\0')) ||
         code == QLatin1String(".") || code == QLatin1String("..") || code.trimmed().isEmpty();
}

// A code too long for a folder name; its folder is named by the start of its readable form and
// the hash of it all, so two long codes with the same start still get folders of their own.
bool isTooLongForAFolderName(const QString& code) {
  return code.toUtf8().size() > kLongestFolderNameBytes;
}

}  // namespace

ConfigManager::ConfigManager(KeychainManager& keychain, SettingsStore& settings,
                             DiagnosticContextService& diagnostics,
                             const DeploymentSettings& deployment, QObject* parent)
    : QObject(parent),
      keychain_(keychain),
      settings_(settings),
      diagnostics_(diagnostics),
      deployment_(deployment) {
  load();
}

ConfigManager::~ConfigManager() = default;

ConfigManager& ConfigManager::shared() {
  return SharedInstance<ConfigManager>::installed("ConfigManager");
}

const QList<std::pair<ConfigManager::Field, QString>>& ConfigManager::configKeys() {
  static const QList<std::pair<Field, QString>> keys = {
      {&Identity::deviceId, QStringLiteral("device_id")},
      {&Identity::userName, QStringLiteral("user_name")},
      {&Identity::userUnionId, QStringLiteral("user_union_id")},
      {&Identity::tenantUnionId, QStringLiteral("tenant_union_id")},
      {&Identity::userAvatarURL, QStringLiteral("user_avatar_url")},
      {&Identity::tenantCode, QStringLiteral("tenant_code")},
      {&Identity::tenantName, QStringLiteral("tenant_name")},
  };
  return keys;
}

std::optional<QString> ConfigManager::chatGatewayURL() const {
  if (deployment_.chatGatewayURL.isEmpty()) return std::nullopt;
  return deployment_.chatGatewayURL;
}

std::optional<QString> ConfigManager::read(Field field) const {
  QReadLocker lock(&identityLock_);
  return identity_.*field;
}

OwnerStamp ConfigManager::ownerStamp(std::optional<QString> sessionId) const {
  QReadLocker lock(&identityLock_);
  return {ownerGeneration_, std::move(sessionId)};
}

bool ConfigManager::ownsWork(const OwnerStamp& stamp,
                             const std::optional<QString>& currentSession) const {
  if (stamp.sessionId && stamp.sessionId != currentSession) return false;
  QReadLocker lock(&identityLock_);
  return stamp.generation == ownerGeneration_;
}

void ConfigManager::advanceOwner() {
  QWriteLocker lock(&identityLock_);
  ++ownerGeneration_;
}

void ConfigManager::write(Field field, const std::optional<QString>& value) {
  QWriteLocker lock(&identityLock_);
  const bool ownerField = field == &Identity::userUnionId || field == &Identity::tenantCode;
  if (ownerField && identity_.*field != value) ++ownerGeneration_;
  identity_.*field = value;
}

std::optional<QString> ConfigManager::deviceId() const {
  return read(&Identity::deviceId);
}
std::optional<QString> ConfigManager::userName() const {
  return read(&Identity::userName);
}
std::optional<QString> ConfigManager::userUnionId() const {
  return read(&Identity::userUnionId);
}
std::optional<QString> ConfigManager::tenantUnionId() const {
  return read(&Identity::tenantUnionId);
}
std::optional<QString> ConfigManager::userAvatarURL() const {
  return read(&Identity::userAvatarURL);
}
std::optional<QString> ConfigManager::tenantCode() const {
  return read(&Identity::tenantCode);
}
std::optional<QString> ConfigManager::tenantName() const {
  return read(&Identity::tenantName);
}

void ConfigManager::setDeviceId(const std::optional<QString>& value) {
  write(&Identity::deviceId, value);
}
void ConfigManager::setUserName(const std::optional<QString>& value) {
  write(&Identity::userName, value);
}
void ConfigManager::setUserUnionId(const std::optional<QString>& value) {
  write(&Identity::userUnionId, value);
}
void ConfigManager::setTenantUnionId(const std::optional<QString>& value) {
  write(&Identity::tenantUnionId, value);
}
void ConfigManager::setUserAvatarURL(const std::optional<QString>& value) {
  write(&Identity::userAvatarURL, value);
}
void ConfigManager::setTenantCode(const std::optional<QString>& value) {
  write(&Identity::tenantCode, value);
}
void ConfigManager::setTenantName(const std::optional<QString>& value) {
  write(&Identity::tenantName, value);
}

int ConfigManager::avatarVersion() const {
  return avatarVersion_;
}

QString ConfigManager::configFileURL() {
  return Paths::configDirectory() + QStringLiteral("/config.json");
}

QString ConfigManager::avatarsDirectory() {
  return Paths::configDirectory() + QStringLiteral("/avatars");
}

QString ConfigManager::avatarFilePath(const QString& fileKey) {
  return avatarsDirectory() + QStringLiteral("/avatar_") + fileKey + QStringLiteral(".png");
}

void ConfigManager::load() {
  Identity loaded;
  std::optional<QString> tokenBackup;
  bool fileHoldsTokenBackup = false;

  QFile file(configFileURL());
  std::optional<QJsonObject> json;
  if (file.open(QIODevice::ReadOnly)) json = JsonRead::parseObject(file.readAll());
  if (json) {
    for (const auto& [field, key] : configKeys()) loaded.*field = JsonRead::string(*json, key);
    tokenBackup = JsonRead::string(*json, QStringLiteral("device_token_backup"));
    fileHoldsTokenBackup = json->contains(QStringLiteral("device_token_backup"));
  } else {
    logInfo(QStringLiteral("⚠️ 无法读取配置文件，使用默认值"));
  }

  {
    QWriteLocker lock(&identityLock_);
    identity_ = loaded;
  }

  // The credential store reads the keyring in the background; what depends on it waits for
  // that (at once when it is done) instead of holding up the caller.
  keychain_.whenLoaded(this, guarded(this, [this, tokenBackup, fileHoldsTokenBackup] {
                         completeLoad(tokenBackup, fileHoldsTokenBackup);
                         // A keyring locked at launch answers once the user unlocks it: the
                         // identifiers it holds count then; an old token copy is left to a launch
                         // whose keyring answered in time.
                         keychain_.whenAnsweredLate(
                             this, guarded(this, [this] { completeLoad(std::nullopt, false); }));
                       }));
}

void ConfigManager::completeLoad(const std::optional<QString>& tokenBackup,
                                 bool fileHoldsTokenBackup) {
  if (isBlank(deviceId())) {
    const std::optional<QString> stored = keychain_.deviceId();
    if (!isBlank(stored)) {
      setDeviceId(stored);
      logInfo(QStringLiteral("✓ 已从钥匙串恢复 device_id"));
    }
  }

  // A token in a plain file is a secret in the clear, but it may be the only lasting copy: it
  // leaves the file only once the keyring itself holds a token. While the keyring's answer is
  // unknown (none in time), the copy stays untouched for a later run.
  if (fileHoldsTokenBackup && keychain_.isStored(KeychainManager::deviceTokenKey)) {
    if (!isBlank(keychain_.deviceToken())) {
      save();
    } else if (!isBlank(tokenBackup)) {
      keychain_.save(*tokenBackup, KeychainManager::deviceTokenKey,
                     guarded(this, [this](bool stored) {
                       if (!stored) return;
                       logInfo(QStringLiteral("✓ 已从配置文件的旧副本恢复 device_token 到钥匙串"));
                       save();
                     }));
    }
  }

  if (isBlank(userUnionId())) {
    const std::optional<QString> stored = keychain_.userUnionId();
    if (!isBlank(stored)) {
      setUserUnionId(stored);
      logInfo(QStringLiteral("✓ 已从钥匙串恢复 user_union_id"));
    } else if (const std::optional<QString> fromToken = unionIdFromJWT()) {
      setUserUnionId(fromToken);
      keychain_.save(*fromToken, KeychainManager::userUnionIdKey);
      logInfo(QStringLiteral("✓ 已从 device_token 解析 user_union_id 并存入钥匙串"));
    }
  }

  const std::optional<QString> loadedDeviceId = deviceId();
  logInfo(QStringLiteral("✓ 配置已加载: device_id=") + prefixOrNil(loadedDeviceId) +
          QStringLiteral("..., union_id=") + prefixOrNil(userUnionId()) + QStringLiteral("..."));

  if (loadedDeviceId) diagnostics_.setDeviceIdHash(sha256HexPrefix(*loadedDeviceId, 16));
}

void ConfigManager::save() {
  QJsonObject json;
  {
    QReadLocker lock(&identityLock_);
    for (const auto& [field, key] : configKeys())
      if (identity_.*field) json.insert(key, *(identity_.*field));
  }
  QDir().mkpath(Paths::configDirectory());
  if (writeFileAtomically(configFileURL(), QJsonDocument(json).toJson(QJsonDocument::Indented),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    logInfo(QStringLiteral("✓ 配置已保存"));
    return;
  }
  // The sign-in and the team live in this file: unsaved, the next start has neither.
  const WriteFailure failure = WriteFailure::of(Paths::configDirectory());
  AppLogger::shared().log(kTag,
                          QStringLiteral("⚠️ 配置没有写入（") + failure.cause + u'）',
                          AppLogger::Level::warn);
  Q_EMIT writeFailed(failure.folder, failure.cause);
}

void ConfigManager::clearIdentity() {
  {
    QWriteLocker lock(&identityLock_);
    Identity cleared;
    cleared.tenantCode = identity_.tenantCode;
    identity_ = cleared;
    ++ownerGeneration_;
  }
  QDir(avatarsDirectory()).removeRecursively();
  QFile::remove(Paths::configDirectory() + QStringLiteral("/avatar.png"));
  cachedAvatarImages_.clear();
  // A thumbnail outlives its image only until avatarVersion moves; the next user of the same
  // tenant must not see this one's face meanwhile.
  avatarThumbnails_.clear();
  for (const char* key : {"cache.user_memory", "cache.user_memory_v2", "cache.user_prefs"})
    settings_.remove(QString::fromLatin1(key));
  save();
}

QString ConfigManager::tenantFileKey(const std::optional<QString>& code) const {
  const QString trimmed = code ? code->trimmed() : QString();
  if (trimmed.isEmpty()) return QStringLiteral("_none");
  QString key;
  key.reserve(trimmed.size());
  for (const char32_t scalar : trimmed.toUcs4()) {
    const bool kept = QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'-' ||
                      scalar == U'_';
    if (kept)
      key += QString::fromUcs4(&scalar, 1);
    else
      key += QLatin1Char('_');
  }
  return key;
}

QImage ConfigManager::cachedAvatarImage() {
  const QString key = tenantFileKey();
  if (const auto it = cachedAvatarImages_.constFind(key); it != cachedAvatarImages_.constEnd())
    return *it;
  QImageReader reader(avatarFilePath(key));
  // The file holds the bytes as downloaded, whatever their format.
  reader.setDecideFormatFromContent(true);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  cachedAvatarImages_.insert(key, image);
  return image;
}

QImage ConfigManager::avatarThumbnail(double points) {
  // Also keeps the integer key below in range; nothing that large could be drawn.
  if (!(points > 0 && points < 1e6)) return {};
  const QString key = tenantFileKey() + QLatin1Char('|') +
                      QString::number(static_cast<int>(points)) + QLatin1Char('|') +
                      QString::number(avatarVersion_);
  if (const auto it = avatarThumbnails_.constFind(key); it != avatarThumbnails_.constEnd())
    return *it;
  const QImage image = cachedAvatarImage();
  if (image.isNull()) return {};
  const QImage thumbnail = renderImageAtScreenScale(image, points);
  if (thumbnail.isNull()) return {};
  avatarThumbnails_.insert(key, thumbnail);
  return thumbnail;
}

void ConfigManager::downloadAvatar(const QString& url) {
  const QUrl parsed(url);
  if (!isHttpURL(parsed)) return;
  // An avatar is stored only while the user and the tenant that asked for it are the current
  // ones, in that tenant's file.
  const QString fileKey = tenantFileKey();
  const OwnerStamp owner = ownerStamp();
  QNetworkRequest request(parsed);
  request.setTransferTimeout(static_cast<int>(kAvatarDownloadTimeout.count()));
  QNetworkReply* reply = sharedNetworkSession().get(request);
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
  connect(reply, &QNetworkReply::finished, this, [this, reply, fileKey, owner] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) return;
    if (!ownsWork(owner)) return;
    storeDownloadedAvatar(fileKey, reply->readAll());
  });
}

void ConfigManager::storeDownloadedAvatar(const QString& fileKey, const QByteArray& bytes) {
  // An error page or a truncated body must not replace a good avatar.
  if (QImage probe; !probe.loadFromData(bytes)) return;
  QDir().mkpath(avatarsDirectory());
  if (!writeFileAtomically(avatarFilePath(fileKey), bytes)) return;
  cachedAvatarImages_.remove(fileKey);
  ++avatarVersion_;
  Q_EMIT avatarVersionChanged();
  logInfo(QStringLiteral("✓ 头像已缓存到本地（租户 ") + fileKey + QStringLiteral("）"));
}

QString ConfigManager::tenantScopedDirectory(const QString& base, bool migrateLegacy) {
  const std::optional<QString> code = tenantCode();
  QString tenantPart = isBlank(code) ? QStringLiteral("_default") : *code;
  if (!isBlank(code) && isUnsafeFolderName(tenantPart)) tenantPart = tenantFileKey(code);
  if (!isBlank(code) && isTooLongForAFolderName(tenantPart))
    tenantPart = tenantFileKey(code).left(32) + QLatin1Char('-') + sha256HexPrefix(*code, 64);
  const QString folder = QDir(base).filePath(tenantPart);
  QDir().mkpath(folder);
  if (migrateLegacy && tenantPart != QLatin1String("_default"))
    migrateLegacyTenantDirectory(base, folder);
  return folder;
}

void ConfigManager::migrateLegacyTenantDirectory(const QString& base, const QString& folder) {
  const QDir baseDir(base);
  if (!QFileInfo(baseDir.filePath(QStringLiteral("index.json"))).isFile()) return;
  const QFileInfoList entries =
      baseDir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo& entry : entries) {
    if (entry.isDir()) continue;
    const QString target = QDir(folder).filePath(entry.fileName());
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) continue;
    QFile::rename(entry.filePath(), target);
  }
}

std::optional<QString> ConfigManager::unionIdFromJWT() const {
  const std::optional<QString> token = keychain_.deviceToken();
  if (!token) return std::nullopt;
  const QStringList pieces = token->split(QLatin1Char('.'), Qt::SkipEmptyParts);
  if (pieces.size() < 2) return std::nullopt;
  QByteArray payload = pieces.at(1).toLatin1();
  payload.replace('-', '+').replace('_', '/');
  while (payload.size() % 4 != 0) payload.append('=');
  const auto decoded =
      QByteArray::fromBase64Encoding(payload, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  const std::optional<QJsonObject> claims = JsonRead::parseObject(*decoded);
  if (!claims) return std::nullopt;
  if (auto id = JsonRead::string(*claims, QStringLiteral("user_union_id"))) return id;
  return JsonRead::string(*claims, QStringLiteral("union_id"));
}

QImage renderImageAtScreenScale(const QImage& image, double points) {
  double scale = 2;
  for (const QScreen* screen : QGuiApplication::screens())
    scale = std::max(scale, screen->devicePixelRatio());
  const double pixels = std::round(scale * points);
  if (!(pixels >= 1) || pixels > std::numeric_limits<int>::max()) return {};
  const int side = static_cast<int>(pixels);
  QImage bitmap(side, side, QImage::Format_ARGB32_Premultiplied);
  if (bitmap.isNull()) return {};
  bitmap.fill(Qt::transparent);
  bitmap.setDevicePixelRatio(scale);
  QPainter painter(&bitmap);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(0, 0, points, points), image);
  painter.end();
  return bitmap;
}
