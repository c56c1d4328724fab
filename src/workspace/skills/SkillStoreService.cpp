#include "workspace/skills/SkillStoreService.h"

#include "api/ServiceEndpoint.h"
#include "api/ServiceRequest.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "platform/SharedInstance.h"
#include "platform/UserTrash.h"
#include "workspace/skills/BuiltinSkillInfo.h"
#include "workspace/skills/SkillPackage.h"
#include "workspace/skills/SkillsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkRequest>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

// What the unpack did: its failure, and where the user's own skill went when it went to the Trash.
struct Unpacked {
  std::optional<SkillError> failure;
  QString trashedAt;
};

const QString kSkillStoreTag = QStringLiteral("SkillStore");

// A package is code the agent runs: it comes only over TLS, or from this machine.
bool isTrustedPackageURL(const QUrl& url) {
  if (url.scheme() == QLatin1String("https")) return true;
  if (url.scheme() != QLatin1String("http")) return false;
  const QString host = url.host();
  return host == QLatin1String("localhost") || QHostAddress(host).isLoopback();
}

}  // namespace

QString SkillError::description() const {
  switch (kind) {
    case Kind::downloadFailed:
      return QStringLiteral("下载失败：") + detail;
    case Kind::invalidURL:
      return QStringLiteral("Skill 下载地址无效");
    case Kind::invalidPackage:
      return QStringLiteral("Skill 包格式错误");
    case Kind::extractionFailed:
      return QStringLiteral("解压失败");
    case Kind::invalidId:
      return QStringLiteral("Skill 标识无效");
    case Kind::superseded:
      return QStringLiteral("账号或团队已切换，安装已取消");
    case Kind::usersOwnSkill:
      return QStringLiteral("技能目录里已有你自建的同名技能，未安装");
    case Kind::trashFailed:
      return QStringLiteral("无法把你自建的技能移到回收站，未安装：") + detail;
    case Kind::transport:
    case Kind::decoding:
      return detail;
  }
  return detail;
}

SkillStoreService::SkillStoreService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                                     const ConfigManager& config, QObject* parent)
    : QObject(parent), endpoint_(endpoint), session_(session), config_(config) {
  refreshInstalled();
  // An install cut short (a crash, a kill) leaves its staging folder; every one goes at the next
  // start, and an install that reaches its unpack first waits for that.
  runInBackground(
      BackgroundPool::blocking, this,
      [folder = SkillsFolder::path()] { return SkillPackage::sweepStaging(folder); },
      [this](int removed) {
        if (removed > 0)
          AppLogger::shared().log(
              kSkillStoreTag, QStringLiteral("removed %1 unfinished skill installs").arg(removed));
        stagingSwept_ = true;
        const QList<std::function<void()>> waiting = std::exchange(waitingForSweep_, {});
        for (const std::function<void()>& unpack : waiting) unpack();
      });
}

SkillStoreService& SkillStoreService::shared() {
  return SharedInstance<SkillStoreService>::installed("SkillStoreService");
}

void SkillStoreService::fetchCatalog() {
  VELTO_EXPECT_MAIN_THREAD();
  setIsLoading(true);
  setErrorMessage(std::nullopt);
  const std::optional<QUrl> url = endpoint_.actionURL(QStringLiteral("skills_catalog"));
  if (!url) {
    setErrorMessage(QStringLiteral("配置错误：API 地址无效"));
    setIsLoading(pendingFetches_ > 0);
    return;
  }
  ++pendingFetches_;
  const OwnerStamp stamp = config_.ownerStamp();
  ServiceRequest::get(
      session_, endpoint_.requestWithCommonHeaders(*url),
      std::chrono::milliseconds(catalogTimeoutMs),
      guarded(this, [this, stamp](const ServiceResponse& response) {
        --pendingFetches_;
        // A reply asked for by another tenant or user brings nothing of theirs here.
        if (config_.ownsWork(stamp)) {
          if (response.transportError) {
            setErrorMessage(QStringLiteral("网络错误：") + *response.transportError);
          } else {
            const auto decoded = SkillCatalogResponse::decode(response.body);
            if (const auto* error = std::get_if<SkillDecodeError>(&decoded)) {
              setErrorMessage(QStringLiteral("网络错误：") + error->description);
            } else if (const auto& reply = std::get<SkillCatalogResponse>(decoded);
                       reply.code == 0 && reply.skills) {
              setCatalog(*reply.skills);
            } else {
              setErrorMessage(QStringLiteral("获取 Skill 目录失败"));
            }
          }
        }
        setIsLoading(pendingFetches_ > 0);
      }));
}

void SkillStoreService::install(const SkillCatalogItem& item, InstallCompletion completion,
                                OverUsersOwn over) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString id = item.id;
  const QString version = item.version;
  if (!SkillsFolder::isSingleComponent(id)) {
    completion(SkillError{SkillError::Kind::invalidId, {}});
    return;
  }
  const std::optional<QUrl> url =
      endpoint_.actionURL(QStringLiteral("skills_package"), {{QStringLiteral("id"), id}});
  if (!url || !isTrustedPackageURL(*url)) {
    completion(SkillError{SkillError::Kind::invalidURL, {}});
    return;
  }
  const OwnerStamp stamp = config_.ownerStamp();
  ServiceRequest::get(
      session_, endpoint_.requestWithCommonHeaders(*url),
      std::chrono::milliseconds(packageTimeoutMs), SkillPackage::maxPackageReplyBytes,
      guarded(this, [this, id, version, stamp, over, completion](const ServiceResponse& response) {
        // A package asked for by an earlier user or tenant is not put on this machine for the next.
        if (!config_.ownsWork(stamp)) {
          completion(SkillError{SkillError::Kind::superseded, {}});
          return;
        }
        if (response.transportError) {
          completion(SkillError{SkillError::Kind::transport, *response.transportError});
          return;
        }
        const auto decoded = SkillPackageResponse::decode(response.body);
        if (const auto* error = std::get_if<SkillDecodeError>(&decoded)) {
          completion(SkillError{SkillError::Kind::decoding, error->description});
          return;
        }
        const SkillPackageResponse& reply = std::get<SkillPackageResponse>(decoded);
        if (reply.code != 0 || !reply.package) {
          completion(SkillError{SkillError::Kind::downloadFailed,
                                reply.msg.value_or(QStringLiteral("未知错误"))});
          return;
        }
        // Strict: a line break or any character outside the alphabet refuses the package.
        const QByteArray text = reply.package->toLatin1();
        const auto archive =
            QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (!archive || text.size() % 4 != 0 || reply.package->size() != text.size()) {
          completion(SkillError{SkillError::Kind::invalidPackage, {}});
          return;
        }
        finishInstall(id, version, archive.decoded, stamp, over, completion);
      }));
}

void SkillStoreService::finishInstall(const QString& id, const QString& version,
                                      const QByteArray& archive, const OwnerStamp& stamp,
                                      OverUsersOwn over, InstallCompletion completion) {
  if (!stagingSwept_) {
    waitingForSweep_.append([this, id, version, archive, stamp, over, completion] {
      finishInstall(id, version, archive, stamp, over, completion);
    });
    return;
  }
  if (!config_.ownsWork(stamp)) {
    completion(SkillError{SkillError::Kind::superseded, {}});
    return;
  }
  const QString destination = SkillsFolder::skillPath(id);
  runInBackground(
      BackgroundPool::blocking, this,
      [archive, destination, id, version, over]() -> Unpacked {
        // The package's files would win over the user's, and the store's 卸载 would then take
        // the whole folder: a skill of the user's own is never unpacked into.
        QString trashedAt;
        if (SkillsFolder::holdsUsersOwn(id)) {
          if (over == OverUsersOwn::refuse)
            return {SkillError{SkillError::Kind::usersOwnSkill, {}}, {}};
          const QString canonical =
              QFileInfo(SkillsFolder::path()).canonicalFilePath() + QLatin1Char('/') + id;
          const UserTrash::Trashed trashed = UserTrash::moveToTrash(canonical);
          if (trashed.location.isEmpty())
            return {SkillError{SkillError::Kind::trashFailed, qt_error_string(trashed.error)}, {}};
          AppLogger::shared().log(
              kSkillStoreTag, QStringLiteral("the user's own skill went to the Trash"),
              AppLogger::Level::info,
              {{QStringLiteral("id"), id}, {QStringLiteral("trash"), trashed.location}});
          trashedAt = trashed.location;
        }
        if (std::optional<QString> failure = SkillPackage::unpack(archive, destination))
          return {SkillError{SkillError::Kind::extractionFailed, *failure}, trashedAt};
        // Without its marker the skill would list as one the user made here.
        if (!SkillsFolder::markInstalledFromStore(destination, id, version))
          return {
              SkillError{SkillError::Kind::extractionFailed, QStringLiteral("无法写入安装标记")},
              trashedAt};
        return {std::nullopt, trashedAt};
      },
      [this, id, stamp, completion](const Unpacked& unpacked) {
        const std::optional<SkillError>& failure = unpacked.failure;
        if (!unpacked.trashedAt.isEmpty()) setOwnSkillTrashedAt(unpacked.trashedAt);
        // The owner changed while it unpacked: the folder mirrors the disk, but the install is
        // not reported as done to whoever is signed in now.
        if (!config_.ownsWork(stamp)) {
          refreshInstalled();
          completion(SkillError{SkillError::Kind::superseded, {}});
          return;
        }
        if (failure) {
          AppLogger::shared().log(
              kSkillStoreTag, QStringLiteral("skill package refused: ") + failure->description(),
              AppLogger::Level::warn, {{QStringLiteral("id"), id}});
          refreshInstalled();
          completion(failure);
          return;
        }
        refreshInstalled();
        completion(std::nullopt);
      });
}

std::optional<QString> SkillStoreService::uninstall(const QString& id) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!SkillsFolder::isSingleComponent(id)) return QStringLiteral("Skill 标识无效");
  const QString path = SkillsFolder::skillPath(id);
  const QFileInfo place(path);
  if (!place.exists() && !place.isSymLink()) return std::nullopt;
  // A link is removed itself, never what it points to.
  const bool removed =
      place.isDir() && !place.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
  if (!removed) return QStringLiteral("无法删除 ") + path;
  refreshInstalled();
  return std::nullopt;
}

std::optional<QString> SkillStoreService::uninstallFromStore(const QString& id) {
  VELTO_EXPECT_MAIN_THREAD();
  if (!SkillsFolder::isSingleComponent(id)) return QStringLiteral("Skill 标识无效");
  const QFileInfo place(SkillsFolder::skillPath(id));
  if (!place.exists() && !place.isSymLink()) return std::nullopt;
  // A skill the user made, or copied in, under a catalogue id is theirs: only the store's
  // marker says the store put it there.
  if (!SkillsFolder::storeInstalledIds().contains(id))
    return QStringLiteral("这个技能不是从技能商店安装的，未卸载：") + id;
  return uninstall(id);
}

void SkillStoreService::refreshInstalled() {
  setStoreInstalledSkillIds(SkillsFolder::storeInstalledIds());
  setInstalledSkillIds(SkillsFolder::installedIds());
}

void SkillStoreService::resetForTenantSwitch() {
  VELTO_EXPECT_MAIN_THREAD();
  setCatalog({});
  setErrorMessage(std::nullopt);
  extraClientCapabilities_.clear();
  setTenantGeneration(tenantGeneration() + 1);
}

QList<LoadedSkillInfo> SkillStoreService::loadedSkillsOnThisMachine() const {
  QList<LoadedSkillInfo> skills;
  for (const BuiltinSkillInfo& info : BuiltinSkillInfo::all())
    skills.append({QString::fromUtf8(info.name), {}, QStringLiteral("go_builtin")});
  QStringList ids = SkillsFolder::installedIds().values();
  std::sort(ids.begin(), ids.end());
  for (const QString& id : ids)
    skills.append({id,
                   SkillsFolder::readDescription(SkillsFolder::skillPath(id)).value_or(QString()),
                   QStringLiteral("user")});
  return skills;
}
