#include "diagnostics/UpdateService.h"

#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "diagnostics/PackageSignature.h"
#include "diagnostics/UpdateManifest.h"
#include "diagnostics/UpdateVersions.h"
#include "diagnostics/ZipArchive.h"
#include "platform/FinishedReplyBody.h"
#include "platform/Paths.h"
#include "platform/ReplySizeCap.h"
#include "platform/SettingsStore.h"

#include <QCryptographicHash>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>
#include <QUuid>

namespace {

const QString kUpdateTag = QStringLiteral("UpdateCheck");
const QString kUpdateComponent = QStringLiteral("update");
const QString kLastCheckedAt = QStringLiteral("update.lastCheckedAt");
const QString kPendingVersion = QStringLiteral("pendingUpdate.version");
const QString kPendingFrom = QStringLiteral("pendingUpdate.fromVersion");
const QString kPendingLog = QStringLiteral("pendingUpdate.log");
const QString kPendingStartedAt = QStringLiteral("pendingUpdate.startedAt");
// Where the handed-over package lies, and whether the user dismissed the banners' notice of it.
const QString kPendingPackage = QStringLiteral("pendingUpdate.package");
const QString kPendingNoticeDismissed = QStringLiteral("pendingUpdate.noticeDismissed");
// The folders a verified package is handed over in, inside the staging folder.
const QString kHandOffPrefix = QStringLiteral("velto_update_");
// The release whose archive failed its signature (or named another version under it), the
// refusal's words, and whether its notice was dismissed: the same release offered again is not
// fetched by itself, since its archive would be refused again, and the banners name it instead.
const QString kRefusedVersion = QStringLiteral("update.refusedVersion");
const QString kRefusedReason = QStringLiteral("update.refusedReason");
const QString kRefusedDismissed = QStringLiteral("update.refusedDismissed");
// The refusals that say the archive is not the release's own, which a second download repeats.
const QStringList kSignatureRefusals{QStringLiteral("signature_invalid"),
                                     QStringLiteral("version_mismatch")};

using Severity = IncidentRecorder::Severity;
using Kind = UpdateService::LatestVersion::Kind;

qint64 nowSeconds() {
  return QDateTime::currentSecsSinceEpoch();
}

bool isHttps(const QUrl& url) {
  return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

}  // namespace

struct UpdateService::HandOff {
  QString stage;  // empty: verified
  QString message;
  bool redownload = false;
  QString package;
  bool discarded = false;  // the archive was not the release's and is gone
  bool damaged = false;    // the archive did not read whole: it is fetched again
  QString detail;          // the library's words, for the log and the incident only
};

UpdateService::UpdateService(Environment environment, QObject* parent)
    : UpdateCheckService(parent), env_(std::move(environment)) {
  timer_.setInterval(checkIntervalMSecs);
  connect(&timer_, &QTimer::timeout, this, [this] { checkForUpdates(false); });
  // The start comes later; until then the about pages and banners already say where it lies.
  const QString target = env_.defaults.value(kPendingVersion).toString();
  if (const auto package = waitingPackage();
      package && compareVersions(currentVersion(), target) < 0)
    showWaitingHandOff(*package);
}

UpdateService::~UpdateService() {
  if (download_) download_->abort();
  delete downloadFile_;
}

void UpdateService::record(const QString& event, Severity severity, const QString& code,
                           const QString& message, const QMap<QString, QString>& dimensions) {
  if (incidents_) incidents_->record(event, severity, kUpdateComponent, code, message, dimensions);
}

void UpdateService::log(const QString& message, bool warn) {
  env_.logger.log(kUpdateTag, message, warn ? AppLogger::Level::warn : AppLogger::Level::info);
}

QString UpdateService::currentVersion() const {
  const QString version = env_.currentVersion ? env_.currentVersion() : QString();
  return version.isEmpty() ? QStringLiteral("0.0.0") : version;
}

double UpdateService::lastCheckedAt() const {
  return env_.defaults.value(kLastCheckedAt, 0.0).toDouble();
}

void UpdateService::start() {
  verifyPendingInstall();
  checkForUpdates(false);
  timer_.start();
  if (observing_) return;
  observing_ = true;
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) checkOnActivation();
    });
}

void UpdateService::checkOnActivation() {
  const double last = lastCheckedAt();
  if (last > 0 && double(nowSeconds()) - last <= 3600) return;
  log(QStringLiteral("回到前台，距上次检查已超 1h，补查一次"));
  checkForUpdates(false);
}

void UpdateService::checkForUpdates(bool userInitiated) {
  if (isChecking() || isRevalidating() || autoInstallAfterDownload() || isInstalling()) return;
  setIsChecking(true);
  setUpdateError(std::nullopt);
  record(QStringLiteral("update_check_started"), Severity::info, QStringLiteral("check_started"),
         QStringLiteral("检查更新，当前版本 ") + currentVersion());
  requestLatestVersion(checkTimeoutMSecs,
                       guarded(this, [this, userInitiated](const LatestVersion& outcome) {
                         handleCheckResult(outcome, userInitiated);
                       }));
}

void UpdateService::requestLatestVersion(int timeoutMSecs,
                                         std::function<void(const LatestVersion&)> done) {
  const QString version = currentVersion();
  const QUrl url(env_.apiBaseURL() + QStringLiteral("?action=app_check_update&platform=") +
                     env_.platform + QStringLiteral("&current_version=") + version,
                 QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
    postToMain(this, [done] { done(LatestVersion{}); });
    return;
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setTransferTimeout(timeoutMSecs);
  request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velto/") + version);
  if (env_.applyCommonHeaders) env_.applyCommonHeaders(request);
  QNetworkReply* reply = env_.network.get(request);
  ReplySizeCap::apply(reply);
  connect(reply, &QNetworkReply::finished, this, [this, reply, done] {
    reply->deleteLater();
    // The body decides, whatever the status; only a failed transfer is a network failure, and
    // so is a body cut off at the size cap.
    const std::optional<QString> tooLarge = ReplySizeCap::failure(reply);
    const bool transportFailed =
        tooLarge || (reply->error() != QNetworkReply::NoError &&
                     reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isNull());
    const LatestVersion outcome =
        parseCheckResponse(finishedReplyBody(reply),
                           transportFailed ? tooLarge.value_or(reply->errorString()) : QString());
    if (outcome.kind == Kind::found || outcome.kind == Kind::upToDate)
      env_.defaults.setValue(kLastCheckedAt, double(QDateTime::currentMSecsSinceEpoch()) / 1000);
    done(outcome);
  });
}

UpdateService::LatestVersion UpdateService::parseCheckResponse(const QByteArray& body,
                                                               const QString& transportError) {
  LatestVersion outcome;
  if (!transportError.isEmpty()) {
    outcome.kind = Kind::networkFailure;
    outcome.error = transportError;
    return outcome;
  }
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return outcome;
  const QJsonObject top = document.object();
  const QJsonValue code = top.value(QLatin1String("code"));
  if (!code.isDouble() || code.toDouble() != 0) return outcome;
  const QJsonValue data = top.value(QLatin1String("data"));
  if (!data.isObject()) return outcome;
  const QJsonObject fields = data.toObject();
  outcome.kind = Kind::upToDate;
  const QJsonValue hasUpdate = fields.value(QLatin1String("has_update"));
  const QJsonValue version = fields.value(QLatin1String("version"));
  const QJsonValue url = fields.value(QLatin1String("url"));
  if (!hasUpdate.isBool() || !hasUpdate.toBool() || !version.isString() || !url.isString())
    return outcome;
  outcome.kind = Kind::found;
  outcome.version = version.toString();
  outcome.url = url.toString();
  if (const QJsonValue notes = fields.value(QLatin1String("release_notes")); notes.isString())
    outcome.notes = notes.toString();
  return outcome;
}

void UpdateService::handleCheckResult(const LatestVersion& outcome, bool userInitiated) {
  setIsChecking(false);
  switch (outcome.kind) {
    case Kind::networkFailure:
      record(QStringLiteral("update_check_failed"), Severity::warn, QStringLiteral("network_error"),
             QStringLiteral("更新检查网络失败: ") + outcome.error);
      if (userInitiated)
        postInfoNotification(QStringLiteral("检查更新失败"),
                             QStringLiteral("网络异常，请稍后重试。"),
                             QStringLiteral("update_info"));
      return;
    case Kind::invalidResponse:
      record(QStringLiteral("update_check_failed"), Severity::warn, QStringLiteral("parse_error"),
             QStringLiteral("更新检查响应解析失败"));
      return;
    case Kind::upToDate:
      record(QStringLiteral("update_check_succeeded"), Severity::info, QStringLiteral("no_update"),
             QStringLiteral("当前已是最新版本 ") + currentVersion());
      if (userInitiated)
        postInfoNotification(
            QStringLiteral("Velto 已是最新版本"),
            QStringLiteral("当前版本 v") + currentVersion() + QStringLiteral(" 已是最新。"),
            QStringLiteral("update_info"));
      return;
    case Kind::found:
      break;
  }
  if (isRevalidating() || autoInstallAfterDownload() || isInstalling()) return;
  // Whatever the service calls an update, a release that is not newer than the running one is
  // not downloaded: an older signed release must not come back as an update.
  if (compareVersions(outcome.version, currentVersion()) != 1) {
    log(QStringLiteral("服务端提供的 v") + outcome.version + QStringLiteral(" 不比当前 v") +
            currentVersion() + QStringLiteral(" 新，不下载"),
        true);
    record(QStringLiteral("update_offer_refused"), Severity::warn, QStringLiteral("not_newer"),
           QStringLiteral("服务端提供的版本不比当前版本新: ") + outcome.version,
           {{QStringLiteral("latest_version"), outcome.version},
            {QStringLiteral("current_version"), currentVersion()}});
    return;
  }
  // Handed over already and waiting for the user's install: not offered again.
  if (const QString handed = env_.defaults.value(kPendingVersion).toString();
      !handed.isEmpty() && compareVersions(handed, outcome.version) == 0) {
    log(QStringLiteral("v") + outcome.version +
        QStringLiteral(" 的安装包已交给用户，不再重复下载"));
    return;
  }
  if (const QString refused = env_.defaults.value(kRefusedVersion).toString(); !refused.isEmpty()) {
    if (compareVersions(refused, outcome.version) == 0) return holdRefusedRelease(outcome);
    // Another release is offered: the refusal of the earlier one no longer holds anything back.
    forgetRefusal();
  }
  setLatestVersion(outcome.version);
  downloadURL_ = outcome.url;
  setReleaseNotes(outcome.notes);
  record(QStringLiteral("update_available"), Severity::info, QStringLiteral("update_available"),
         QStringLiteral("发现新版本 ") + outcome.version,
         {{QStringLiteral("latest_version"), outcome.version},
          {QStringLiteral("current_version"), currentVersion()}});
  if (isDownloading()) return;
  if (updateReady() && stagedVersion() && compareVersions(*stagedVersion(), outcome.version) == 0) {
    if (userInitiated)
      postInfoNotification(
          QStringLiteral("Velto 新版本已就绪"),
          QStringLiteral("v") + outcome.version + QStringLiteral(" 已下载完成，点击通知前往安装。"),
          QStringLiteral("update_ready"));
    return;
  }
  if (updateReady()) discardStagedPackage(QStringLiteral("服务端最新版已是 v") + outcome.version);
  log(QStringLiteral("发现新版本 ") + outcome.version + QStringLiteral("，开始静默下载..."));
  setUpdateAvailable(true);
  downloadUpdate();
}

void UpdateService::holdRefusedRelease(const LatestVersion& outcome) {
  setLatestVersion(outcome.version);
  downloadURL_ = outcome.url;
  setReleaseNotes(outcome.notes);
  setUpdateAvailable(false);
  const QString notice =
      refusalText(outcome.version, env_.defaults.value(kRefusedReason).toString());
  setUpdateError(notice);
  if (!env_.defaults.value(kRefusedDismissed).toBool()) setRefusalNotice(notice);
  log(QStringLiteral("v") + outcome.version +
      QStringLiteral(" 的更新包此前校验未通过，不再自动下载；用户可重新下载"));
  record(QStringLiteral("update_offer_refused"), Severity::warn, QStringLiteral("refused_before"),
         QStringLiteral("此前被拒收的版本再次提供: ") + outcome.version,
         {{QStringLiteral("latest_version"), outcome.version},
          {QStringLiteral("current_version"), currentVersion()}});
}

void UpdateService::rememberRefusal(const QString& version, const QString& reason) {
  if (version.isEmpty()) return;
  env_.defaults.setValue(kRefusedVersion, version);
  env_.defaults.setValue(kRefusedReason, reason);
  env_.defaults.remove(kRefusedDismissed);
}

void UpdateService::forgetRefusal() {
  for (const QString& key : {kRefusedVersion, kRefusedReason, kRefusedDismissed})
    env_.defaults.remove(key);
}

void UpdateService::dismissRefusalNotice() {
  UpdateCheckService::dismissRefusalNotice();
  if (env_.defaults.contains(kRefusedVersion)) env_.defaults.setValue(kRefusedDismissed, true);
}

void UpdateService::discardStagedPackage(const QString& reason) {
  if (const auto path = downloadedZipPath(); path && QFile::exists(*path)) {
    QFile file(*path);
    if (!file.remove())
      log(QStringLiteral("删除旧暂存包失败 ") + *path + QStringLiteral(": ") + file.errorString(),
          true);
  }
  // After a cut download nothing is staged: the line names the release it was for.
  log(QStringLiteral("作废暂存包 v") +
      stagedVersion().value_or(latestVersion().value_or(QStringLiteral("?"))) +
      QStringLiteral("：") + reason);
  setUpdateReady(false);
  setDownloadedZipPath(std::nullopt);
  setStagedVersion(std::nullopt);
}

void UpdateService::downloadUpdate() {
  const QUrl url(downloadURL_.value_or(QString()), QUrl::StrictMode);
  // Only https: a package fetched in the clear could be anything.
  if (!downloadURL_ || !isHttps(url)) {
    if (autoInstallAfterDownload()) {
      setAutoInstallAfterDownload(false);
      setRevalidateNotice(std::nullopt);
      setUpdateError(QStringLiteral("更新包下载地址无效，请稍后重试。"));
    }
    return;
  }
  if (download_) {
    download_->disconnect(this);
    download_->abort();
  }
  delete downloadFile_;
  downloadFile_ = nullptr;
  setIsDownloading(true);
  setDownloadInterrupted(false);
  setDownloadProgress(0);
  setDownloadedZipPath(std::nullopt);
  setDownloadingVersion(latestVersion());
  record(QStringLiteral("update_download_started"), Severity::info,
         QStringLiteral("download_started"),
         QStringLiteral("开始下载新版本 ") + latestVersion().value_or(QStringLiteral("unknown")));

  const QString folder = env_.stagingFolder ? env_.stagingFolder() : QString();
  const QString part = folder + QStringLiteral("/velto-update-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
  downloadFile_ = new QFile(part);
  downloadWriteFailed_ = false;
  if (folder.isEmpty() || !downloadFile_->open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    delete downloadFile_;
    downloadFile_ = nullptr;
    finishDownload(false, part, false, 0);
    return;
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::SameOriginRedirectPolicy);
  // The archive as sent: a compressed transfer cut on its way inflates to a shorter file
  // without an error, and its declared length no longer tells how much came.
  request.setRawHeader("Accept-Encoding", "identity");
  // No transfer timeout yet: a download with its progress shown, which the user can cancel; a
  // time-out would end as cancelled, which the finish below takes for the user's own cancel.
  QNetworkReply* reply = env_.network.get(request);
  download_ = reply;
  // An archive holds the package and a manifest of a few lines; nothing larger is kept.
  const qint64 cap = env_.maxPackageBytes + UpdateManifest::maxBytes * 4;
  const auto overCap = [this, reply] {
    download_ = nullptr;
    reply->abort();
    std::unique_ptr<QFile> file(downloadFile_);
    downloadFile_ = nullptr;
    file->remove();
    failDownload(QStringLiteral("更新包超过大小上限"));
  };
  connect(reply, &QNetworkReply::readyRead, this, [this, reply, cap, overCap] {
    if (!downloadFile_ || reply != download_) return;
    const QByteArray chunk = reply->readAll();
    if (downloadFile_->size() + chunk.size() > cap) return overCap();
    if (downloadFile_->write(chunk) != chunk.size()) downloadWriteFailed_ = true;
  });
  connect(reply, &QNetworkReply::downloadProgress, this,
          [this, reply, cap, overCap](qint64 got, qint64 total) {
            if (reply != download_) return;
            if (total > cap) return overCap();
            if (total > 0) setDownloadProgress(double(got) / double(total));
          });
  connect(reply, &QNetworkReply::finished, this, [this, reply, folder, cap] {
    reply->deleteLater();
    if (reply != download_) return;
    download_ = nullptr;
    std::unique_ptr<QFile> file(downloadFile_);
    downloadFile_ = nullptr;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::OperationCanceledError) {
      file->remove();
      return;
    }
    if (reply->error() != QNetworkReply::NoError || status != 200) {
      file->remove();
      // The transport's own words go to the log only; the user reads what happened.
      const QString detail = reply->error() != QNetworkReply::NoError
                                 ? reply->errorString()
                                 : QStringLiteral("HTTP ") + QString::number(status);
      failDownload(downloadInterruptedText(), detail);
      setDownloadInterrupted(true);
      return;
    }
    const QByteArray rest = reply->readAll();
    if (file->size() + rest.size() > cap) {
      file->remove();
      failDownload(QStringLiteral("更新包超过大小上限"));
      return;
    }
    if (file->write(rest) != rest.size() || !file->flush()) downloadWriteFailed_ = true;
    // A connection closed before the declared length may still end without an error: the
    // transfer stopped on its way, whatever the transport says.
    bool declared = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&declared);
    if (!downloadWriteFailed_ && declared && file->size() < length) {
      const QString detail = QStringLiteral("收到 %1 / %2 字节").arg(file->size()).arg(length);
      file->remove();
      failDownload(downloadInterruptedText(), detail);
      setDownloadInterrupted(true);
      return;
    }
    if (downloadWriteFailed_) {
      const QString reason = file->errorString();
      file->remove();
      failDownload(QStringLiteral("无法写入安装包：") + reason);
      return;
    }
    file->close();
    const QString destination = folder + QStringLiteral("/velto-update-") +
                                QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                QStringLiteral(".zip");
    const bool landed = file->rename(destination);
    if (!landed) file->remove();
    const qint64 size = landed ? QFileInfo(destination).size() : 0;
    finishDownload(landed && size > 0, destination, landed, size);
  });
}

void UpdateService::finishDownload(bool ok, const QString& destination, bool landed, qint64 size) {
  if (ok) {
    checkLanded(destination, size);
    return;
  }
  offerLanded(false, destination, landed, size);
}

QString UpdateService::damageOf(const QString& archive, qint64 maxPackageBytes,
                                std::chrono::milliseconds timeout) {
  const auto read = [&](const QString& member, qint64 limit, QByteArray* into) {
    return ZipArchive::stream(archive, member, limit, timeout, [into](const QByteArray& chunk) {
      if (into) into->append(chunk);
      return true;
    });
  };
  const auto why = [](const ZipArchive::Read& read) {
    return read.detail.isEmpty() ? QStringLiteral("读不完整") : read.detail;
  };
  QByteArray manifestBytes;
  const ZipArchive::Read manifest =
      read(QString::fromLatin1(UpdateManifest::fileName), UpdateManifest::maxBytes, &manifestBytes);
  if (manifest.outcome == ZipArchive::Outcome::failed) return why(manifest);
  const ZipArchive::Read signature =
      read(QString::fromLatin1(UpdateManifest::signatureName), 64, nullptr);
  if (signature.outcome == ZipArchive::Outcome::failed) return why(signature);
  // What else it holds or lacks is for the install's checks to judge and name; only a file that
  // does not read whole is fetched again.
  if (manifest.outcome != ZipArchive::Outcome::ok) return {};
  const std::optional<UpdateManifest> named = UpdateManifest::parse(manifestBytes);
  if (!named) return {};
  const ZipArchive::Read package = read(named->file, maxPackageBytes, nullptr);
  return package.outcome == ZipArchive::Outcome::failed ? why(package) : QString();
}

void UpdateService::checkLanded(const QString& destination, qint64 size) {
  const qint64 limit = env_.maxPackageBytes;
  const std::chrono::milliseconds timeout = env_.unpackTimeout;
  runInBackground(
      BackgroundPool::blocking, this,
      [destination, limit, timeout] { return damageOf(destination, limit, timeout); },
      [this, destination, size](const QString& damage) {
        if (damage.isEmpty()) return offerLanded(true, destination, true, size);
        QFile::remove(destination);
        const QString version =
            downloadingVersion().value_or(latestVersion().value_or(QStringLiteral("?")));
        record(QStringLiteral("update_download_failed"), Severity::warn,
               QStringLiteral("download_damaged"),
               QStringLiteral("下载的更新包读不完整 v") + version + QStringLiteral(": ") + damage);
        if (refetchedDamaged_ == version) {
          // Damaged twice over: the copy the service holds may itself be broken, so the user
          // decides when to try again.
          setRefetchNotice(std::nullopt);
          failDownload(QStringLiteral("更新包下载后两次校验都已损坏，已删除，请稍后重新下载"),
                       damage);
          return;
        }
        refetchedDamaged_ = version;
        log(QStringLiteral("下载的更新包 v") + version + QStringLiteral(" 读不完整（") + damage +
                QStringLiteral("），已删除，重新下载"),
            true);
        setRefetchNotice(refetchedText());
        downloadUpdate();
      });
}

void UpdateService::offerLanded(bool ok, const QString& destination, bool landed, qint64 size) {
  setIsDownloading(false);
  const std::optional<QString> version =
      downloadingVersion() ? downloadingVersion() : latestVersion();
  setDownloadingVersion(std::nullopt);
  const QString sizeText = QString::number(size);
  if (ok) {
    refetchedDamaged_.reset();
    setDownloadProgress(1.0);
    setDownloadedZipPath(destination);
    setUpdateReady(true);
    setStagedVersion(version);
    log(QStringLiteral("✓ 静默下载完成: ") + destination + QStringLiteral(" (") + sizeText +
        QStringLiteral(" bytes) v") + version.value_or(QStringLiteral("?")));
    if (autoInstallAfterDownload()) {
      setAutoInstallAfterDownload(false);
      setRevalidateNotice(std::nullopt);
      log(QStringLiteral("复核下载完成，自动安装 v") + version.value_or(QStringLiteral("?")));
      beginInstall(destination, version.value_or(QString()));
    } else if (version) {
      postUpdateReadyNotification(*version);
    }
    return;
  }
  const QString landedText = landed ? QStringLiteral("true") : QStringLiteral("false");
  setDownloadedZipPath(std::nullopt);
  setUpdateReady(false);
  setStagedVersion(std::nullopt);
  setAutoInstallAfterDownload(false);
  setRevalidateNotice(std::nullopt);
  setUpdateError(QStringLiteral("更新包保存失败，请点击「重新下载」重试。"));
  record(QStringLiteral("update_download_failed"), Severity::error, QStringLiteral("save_failed"),
         QStringLiteral("下载完成但落地失败 dest=") + destination + QStringLiteral(" landed=") +
             landedText + QStringLiteral(" size=") + sizeText);
  log(QStringLiteral("✗ 下载落地失败: ") + destination + QStringLiteral(" landed=") + landedText +
      QStringLiteral(" size=") + sizeText);
}

void UpdateService::failDownload(const QString& error, const QString& detail) {
  setIsDownloading(false);
  setDownloadingVersion(std::nullopt);
  setAutoInstallAfterDownload(false);
  setRevalidateNotice(std::nullopt);
  const QString message = detail.isEmpty() ? QStringLiteral("下载失败: ") + error : error;
  const QString logged = detail.isEmpty() ? error : error + QStringLiteral(" (") + detail + u')';
  setUpdateError(message);
  log(QStringLiteral("✗ 下载失败: ") + logged);
  record(QStringLiteral("update_download_failed"), Severity::error,
         QStringLiteral("download_failed"), QStringLiteral("下载失败: ") + logged);
}

void UpdateService::retryDownload() {
  if (isDownloading() || isInstalling() || isRevalidating()) return;
  // The user asks for the release again: a refusal of it in an earlier launch no longer holds it.
  forgetRefusal();
  fetchAgain(QStringLiteral("重新下载"));
}

void UpdateService::fetchAgain(const QString& reason) {
  if (isDownloading() || isInstalling() || isRevalidating()) return;
  discardStagedPackage(reason);
  setDownloadInterrupted(false);
  if (downloadURL_) {
    setUpdateError(std::nullopt);
    downloadUpdate();
  } else {
    checkForUpdates(false);
  }
}

void UpdateService::installUpdate() {
  const std::optional<QString> package = downloadedZipPath();
  if (!package) return;
  if (isInstalling() || isRevalidating() || autoInstallAfterDownload()) return;
  const std::optional<QString> staged = stagedVersion();
  const QString running = currentVersion();
  setIsRevalidating(true);
  setUpdateError(std::nullopt);
  setRevalidateNotice(std::nullopt);
  log(QStringLiteral("安装前复核最新版本：当前 v") + running + QStringLiteral("，暂存 v") +
      staged.value_or(QStringLiteral("?")));
  requestLatestVersion(
      revalidateTimeoutMSecs,
      guarded(this, [this, running, staged, path = *package](const LatestVersion& outcome) {
        revalidateBeforeInstall(outcome, running, staged, path);
      }));
}

void UpdateService::revalidateBeforeInstall(const LatestVersion& outcome, const QString& running,
                                            const std::optional<QString>& staged,
                                            const QString& package) {
  setIsRevalidating(false);
  QString decision;
  QString latest;
  switch (outcome.kind) {
    case Kind::networkFailure:
    case Kind::invalidResponse:
      // Unconfirmed is not confirmed: the staged package waits for a re-check that answers.
      decision = QStringLiteral("retry_later");
      latest = QStringLiteral("unknown");
      break;
    case Kind::upToDate:
      decision = QStringLiteral("abort_withdrawn");
      latest = QStringLiteral("none");
      break;
    case Kind::found:
      latest = outcome.version;
      if (compareVersions(outcome.version, running) != 1)
        decision = QStringLiteral("abort_withdrawn");
      else if (staged && compareVersions(outcome.version, *staged) == 0)
        decision = QStringLiteral("install_staged");
      else
        decision = QStringLiteral("download_latest");
      break;
  }
  const QString stagedText = staged.value_or(QStringLiteral("?"));
  record(QStringLiteral("install_revalidated"), Severity::info, decision,
         QStringLiteral("安装前复核：当前 v") + running + QStringLiteral(" 暂存 v") + stagedText +
             QStringLiteral(" 最新 ") + latest + QStringLiteral(" → ") + decision,
         {{QStringLiteral("from_version"), running},
          {QStringLiteral("staged_version"), staged.value_or(QString())},
          {QStringLiteral("latest_version"), latest},
          {QStringLiteral("decision"), decision}});
  if (decision == QLatin1String("install_staged")) {
    beginInstall(package, staged ? *staged : latestVersion().value_or(QString()));
  } else if (decision == QLatin1String("retry_later")) {
    setUpdateError(QStringLiteral("暂时无法确认最新版本，请稍后重试。"));
  } else if (decision == QLatin1String("download_latest")) {
    setLatestVersion(outcome.version);
    downloadURL_ = outcome.url;
    setReleaseNotes(outcome.notes);
    discardStagedPackage(QStringLiteral("安装前复核发现更新的版本 v") + outcome.version);
    setAutoInstallAfterDownload(true);
    setRevalidateNotice(QStringLiteral("发现更新的版本 v") + outcome.version +
                        QStringLiteral("，正在下载，完成后自动安装"));
    setUpdateAvailable(true);
    downloadUpdate();
  } else {
    discardStagedPackage(QStringLiteral("服务端已无更新（撤版）"));
    setUpdateAvailable(false);
    setLatestVersion(std::nullopt);
    setReleaseNotes(std::nullopt);
    setUpdateError(QStringLiteral("v") + stagedText +
                   QStringLiteral(" 已被撤回，本次不安装；当前 v") + running +
                   QStringLiteral(" 即为最新。"));
  }
}

void UpdateService::beginInstall(const QString& package, const QString& version) {
  if (isInstalling()) return;
  setIsInstalling(true);
  setUpdateError(std::nullopt);
  record(QStringLiteral("update_install_started"), Severity::info,
         QStringLiteral("install_started"), QStringLiteral("开始安装新版本 ") + version,
         {{QStringLiteral("from_version"), currentVersion()},
          {QStringLiteral("to_version"), version}});
  const InstallInput input{
      .archive = package,
      .folder = handOffFolder(),
      .releaseKey = env_.releasePublicKey,
      .version = version,
      .running = currentVersion(),
      .maxPackageBytes = env_.maxPackageBytes,
      .timeout = env_.unpackTimeout,
  };
  runInBackground(
      BackgroundPool::blocking, this, [input] { return performInstall(input); },
      [this, version](const HandOff& result) {
        if (result.stage.isEmpty())
          handOver(result.package, version);
        else
          failInstall(result);
      });
}

UpdateService::HandOff UpdateService::performInstall(const InstallInput& input) {
  const auto fail = [](const QString& stage, const QString& message, bool redownload = false) {
    return HandOff{stage, message, redownload, {}, false};
  };
  // The archive is not the release's: it goes at once, with anything unpacked from it.
  const auto refuse = [&input](const QString& folder, const QString& stage,
                               const QString& message) {
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
    QFile::remove(input.archive);
    return HandOff{stage, message, false, {}, true};
  };
  const QString signatureInvalid = QStringLiteral("更新包签名校验未通过，已删除，不会打开");
  const QFileInfo archive(input.archive);
  if (!archive.exists())
    return fail(QStringLiteral("zip_missing"), QStringLiteral("更新包已失效，正在自动重新下载…"),
                true);
  if (archive.size() > input.maxPackageBytes + UpdateManifest::maxBytes * 4)
    return refuse({}, QStringLiteral("size_exceeded"),
                  QStringLiteral("更新包超过大小上限，已删除"));

  // Only the manifest and its signature are read before the manifest is verified.
  const auto readMember = [&input](const char* name, qint64 limit, QByteArray& into) {
    return ZipArchive::stream(input.archive, QString::fromLatin1(name), limit, input.timeout,
                              [&into](const QByteArray& chunk) {
                                into += chunk;
                                return true;
                              });
  };
  const auto timedOut = [&] {
    return fail(QStringLiteral("extract_failed"), QStringLiteral("更新包解压超时，请稍后重试。"));
  };
  QByteArray manifestBytes;
  QByteArray signature;
  const ZipArchive::Read manifestRead =
      readMember(UpdateManifest::fileName, UpdateManifest::maxBytes, manifestBytes);
  if (manifestRead.outcome == ZipArchive::Outcome::timedOut) return timedOut();
  const ZipArchive::Read signatureRead = readMember(UpdateManifest::signatureName, 64, signature);
  if (signatureRead.outcome == ZipArchive::Outcome::timedOut) return timedOut();
  // A file damaged since it landed is no forgery: it goes, and it is fetched again.
  const auto damaged = [&input](const QString& folder, const QString& detail) {
    if (!folder.isEmpty()) QDir(folder).removeRecursively();
    QFile::remove(input.archive);
    return HandOff{QStringLiteral("download_damaged"),
                   QStringLiteral("更新包已损坏，正在自动重新下载…"),
                   true,
                   {},
                   false,
                   true,
                   detail};
  };
  if (manifestRead.outcome == ZipArchive::Outcome::failed) return damaged({}, manifestRead.detail);
  if (signatureRead.outcome == ZipArchive::Outcome::failed)
    return damaged({}, signatureRead.detail);
  if (manifestRead.outcome != ZipArchive::Outcome::ok ||
      signatureRead.outcome != ZipArchive::Outcome::ok ||
      !PackageSignature::verify(manifestBytes, signature, input.releaseKey))
    return refuse({}, QStringLiteral("signature_invalid"), signatureInvalid);
  const std::optional<UpdateManifest> manifest = UpdateManifest::parse(manifestBytes);
  if (!manifest) return refuse({}, QStringLiteral("signature_invalid"), signatureInvalid);
  // The version is signed: an older release served as a newer one is refused.
  if (compareVersions(manifest->version, input.version) != 0)
    return refuse({}, QStringLiteral("version_mismatch"),
                  QStringLiteral("更新包版本与服务端提供的版本不符，已删除，不会打开"));
  if (compareVersions(manifest->version, input.running) != 1)
    return refuse({}, QStringLiteral("version_not_newer"),
                  QStringLiteral("更新包版本不比当前版本新，已删除，不会打开"));
  if (manifest->size > input.maxPackageBytes)
    return refuse({}, QStringLiteral("size_exceeded"),
                  QStringLiteral("更新包超过大小上限，已删除"));

  // The package alone, into a fresh private folder, within its signed size.
  const QString handOff = input.folder + QLatin1Char('/') + kHandOffPrefix +
                          QString::number(nowSeconds()) + QLatin1Char('-') +
                          QUuid::createUuid().toString(QUuid::Id128);
  if (input.folder.isEmpty() || !Paths::ensurePrivateDirectory(handOff))
    return fail(QStringLiteral("extract_failed"), QStringLiteral("解压失败: 无法创建私有临时目录"));
  const QString target = handOff + QLatin1Char('/') + manifest->file;
  QFile out(target);
  if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
    QDir(handOff).removeRecursively();
    return fail(QStringLiteral("extract_failed"), QStringLiteral("解压失败: ") + out.errorString());
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const ZipArchive::Read packageRead =
      ZipArchive::stream(input.archive, manifest->file, manifest->size, input.timeout,
                         [&out, &hash](const QByteArray& chunk) {
                           hash.addData(chunk);
                           return out.write(chunk) == chunk.size();
                         });
  const bool written = out.flush();
  out.close();
  switch (packageRead.outcome) {
    case ZipArchive::Outcome::ok:
      break;
    case ZipArchive::Outcome::tooLarge:
    case ZipArchive::Outcome::absent:
      return refuse(handOff, QStringLiteral("signature_invalid"), signatureInvalid);
    case ZipArchive::Outcome::timedOut:
      QDir(handOff).removeRecursively();
      return timedOut();
    case ZipArchive::Outcome::failed:
      return damaged(handOff, packageRead.detail);
  }
  if (!written) {
    QDir(handOff).removeRecursively();
    return fail(QStringLiteral("extract_failed"), QStringLiteral("解压失败: ") + out.errorString());
  }
  if (packageRead.bytes != manifest->size || hash.result() != manifest->sha256)
    return refuse(handOff, QStringLiteral("signature_invalid"), signatureInvalid);
  return HandOff{{}, {}, false, target, false};
}

void UpdateService::failInstall(const HandOff& result) {
  record(QStringLiteral("update_install_failed"), Severity::error, result.stage,
         result.detail.isEmpty() ? result.message
                                 : result.message + QStringLiteral(" (") + result.detail + u')');
  setIsInstalling(false);
  setUpdateError(result.message);
  const QString version = stagedVersion().value_or(latestVersion().value_or(QString()));
  if (result.discarded) {
    // The card that offered the package goes with it; this notice, naming the release, stays
    // until dismissed.
    setRefusalNotice(refusalText(version, result.message));
    setRefetchNotice(std::nullopt);
    if (kSignatureRefusals.contains(result.stage)) rememberRefusal(version, result.message);
    setUpdateReady(false);
    setDownloadedZipPath(std::nullopt);
    setStagedVersion(std::nullopt);
  }
  // The ready card that comes back says why it came back.
  if (result.damaged) setRefetchNotice(refetchedText());
  if (result.redownload) fetchAgain(result.message);
}

void UpdateService::handOver(const QString& package, const QString& version) {
  env_.defaults.setValue(kPendingVersion, version);
  env_.defaults.setValue(kPendingFrom, currentVersion());
  env_.defaults.setValue(kPendingStartedAt, nowSeconds());
  env_.defaults.setValue(kPendingPackage, package);
  env_.defaults.remove(kPendingNoticeDismissed);
  handedOverThisLaunch_ = true;
  if (const auto zip = downloadedZipPath()) QFile::remove(*zip);
  removeHandOffFolders(QFileInfo(package).absolutePath());
  setHandOverUnseen(false);
  setHandOverNoticeDismissed(false);
  setHandedOverPackage(package);
  setRefusalNotice(std::nullopt);
  setRefetchNotice(std::nullopt);
  forgetRefusal();
  log(QStringLiteral("✓ 安装包已校验，交给用户安装: ") + package);
  // Where no file manager answers, the banner and the about tab say where the package lies.
  const auto stillHandedOver = [package](const UpdateService& service) {
    return service.handedOverPackage() == package;
  };
  const auto shown = guarded(this, stillHandedOver, [this, package](bool answered) {
    if (answered) return;
    log(QStringLiteral("文件管理器没有应答，") + packageFolderText(package));
    setHandOverUnseen(true);
  });
  if (env_.showInFileManager)
    env_.showInFileManager(package, shown);
  else
    shown(false);
  postInfoNotification(QStringLiteral("Velto v") + version + QStringLiteral(" 安装包已就绪"),
                       QStringLiteral("安装包签名已校验，") + packageFolderText(package) +
                           QStringLiteral("，请手动安装后重新启动 Velto。"),
                       QStringLiteral("update_info"));
  // The offer is settled: no dot, no "new version" line, and no second download of it.
  setUpdateReady(false);
  setDownloadedZipPath(std::nullopt);
  setStagedVersion(std::nullopt);
  setUpdateAvailable(false);
  setLatestVersion(std::nullopt);
  setReleaseNotes(std::nullopt);
  downloadURL_.reset();
  setIsInstalling(false);
}

QString UpdateService::handOffFolder() const {
  if (env_.handOffFolder) return env_.handOffFolder();
  return env_.stagingFolder ? env_.stagingFolder() : QString();
}

std::optional<QString> UpdateService::waitingPackage() const {
  const QString package = env_.defaults.value(kPendingPackage).toString();
  if (package.isEmpty()) return std::nullopt;
  const QString folder = handOffFolder();
  if (folder.isEmpty()) return std::nullopt;
  const QFileInfo file(package);
  const QFileInfo parent(file.absolutePath());
  if (!file.isFile() || file.isSymLink() || parent.isSymLink() ||
      !parent.fileName().startsWith(kHandOffPrefix) ||
      QFileInfo(parent.absolutePath()).canonicalFilePath() != QFileInfo(folder).canonicalFilePath())
    return std::nullopt;
  return file.absoluteFilePath();
}

void UpdateService::showWaitingHandOff(const QString& package) {
  setHandOverNoticeDismissed(env_.defaults.value(kPendingNoticeDismissed).toBool());
  // No file manager showed it in this launch: the banners say where it lies.
  setHandOverUnseen(true);
  setHandedOverPackage(package);
}

void UpdateService::dismissHandOverNotice() {
  UpdateCheckService::dismissHandOverNotice();
  if (handedOverPackage()) env_.defaults.setValue(kPendingNoticeDismissed, true);
}

void UpdateService::removeHandOffFolders(const QString& keep) {
  const QString folder = handOffFolder();
  if (folder.isEmpty()) return;
  const QFileInfoList entries = QDir(folder).entryInfoList(
      {kHandOffPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
  for (const QFileInfo& entry : entries)
    if (!entry.isSymLink() && entry.absoluteFilePath() != keep)
      QDir(entry.absoluteFilePath()).removeRecursively();
}

void UpdateService::verifyPendingInstall() {
  const QString target = env_.defaults.value(kPendingVersion).toString();
  if (target.isEmpty()) return;
  // A hand-off of this launch (the first check may come before the start does) waits for a
  // later launch: the package cannot be installed under the running program yet.
  if (handedOverThisLaunch_) return;
  const QString from = env_.defaults.value(kPendingFrom, QStringLiteral("unknown")).toString();
  const QString running = currentVersion();
  const int order = compareVersions(running, target);
  const QMap<QString, QString> versions{{QStringLiteral("from_version"), from},
                                        {QStringLiteral("to_version"), target}};
  const std::optional<QString> package = waitingPackage();
  if (order < 0 && package) {
    // Handed over for the user to install, and not installed yet: no failed install, the
    // package stays where it lies and the same version is not downloaded again.
    log(QStringLiteral("v") + target + QStringLiteral(" 的安装包尚未安装，继续等待：") +
        packageFolderText(*package));
    record(QStringLiteral("update_handoff_waiting"), Severity::info,
           QStringLiteral("handoff_waiting"),
           QStringLiteral("安装包 v") + target +
               QStringLiteral(" 已交给用户，尚未安装，当前仍为 ") + running,
           versions);
    showWaitingHandOff(*package);
    return;
  }
  // The new version runs, or the package is no longer there: the hand-off is over.
  removeHandOffFolders();
  setHandedOverPackage(std::nullopt);
  setHandOverUnseen(false);
  setHandOverNoticeDismissed(false);
  if (order == 0) {
    record(QStringLiteral("update_install_succeeded"), Severity::info,
           QStringLiteral("install_succeeded"),
           QStringLiteral("更新安装成功 ") + from + QStringLiteral(" → ") + target, versions);
  } else if (order > 0) {
    log(QStringLiteral("当前 v") + running + QStringLiteral(" 已比交给用户的 v") + target +
        QStringLiteral(" 新，安装包作废"));
  } else {
    record(QStringLiteral("update_handoff_dropped"), Severity::warn,
           QStringLiteral("handoff_package_gone"),
           QStringLiteral("交给用户的安装包 v") + target +
               QStringLiteral(" 已不在，未安装，当前仍为 ") + running,
           versions);
  }
  clearPendingUpdate();
}

void UpdateService::clearPendingUpdate() {
  for (const QString& key : {kPendingVersion, kPendingFrom, kPendingLog, kPendingStartedAt,
                             kPendingPackage, kPendingNoticeDismissed})
    env_.defaults.remove(key);
}

void UpdateService::postInfoNotification(const QString& title, const QString& body,
                                         const QString& type) {
  notifications_->notify(QStringLiteral("velto.update.info.") + QString::number(nowSeconds()),
                         title, body, {{QStringLiteral("type"), type}});
}

void UpdateService::postUpdateReadyNotification(const QString& version) {
  notifications_->notify(
      QStringLiteral("velto.update.ready"), QStringLiteral("Velto 有新版本"),
      QStringLiteral("v") + version + QStringLiteral(" 已下载完成，点击前往安装。"),
      {{QStringLiteral("type"), QStringLiteral("update_ready")},
       {QStringLiteral("version"), version}});
}

void UpdateService::showInFileManager(const QString& path, std::function<void(bool shown)> shown) {
  showInFileManagerOn(QDBusConnection::sessionBus(), path, std::move(shown));
}

void UpdateService::showInFileManagerOn(const QDBusConnection& bus, const QString& path,
                                        std::function<void(bool shown)> shown) {
  // With no bus a call never answers: nothing shows it, and that is known now.
  if (!bus.isConnected()) {
    if (shown) QTimer::singleShot(0, QCoreApplication::instance(), [shown] { shown(false); });
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"),
      QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [shown = std::move(shown)](QDBusPendingCallWatcher* call) {
                     call->deleteLater();
                     if (shown) shown(!call->isError());
                   });
}
