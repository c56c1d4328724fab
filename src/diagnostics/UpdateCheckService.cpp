#include "diagnostics/UpdateCheckService.h"

#include "state/AppState.h"

#include "platform/SharedInstance.h"

#include <QFileInfo>
#include <QPointer>

UpdateCheckService::UpdateCheckService(QObject* parent) : QObject(parent) {
  for (const auto signal : {&UpdateCheckService::updateAvailableChanged,
                            &UpdateCheckService::latestVersionChanged,
                            &UpdateCheckService::isCheckingChanged,
                            &UpdateCheckService::downloadedZipPathChanged,
                            &UpdateCheckService::updateReadyChanged,
                            &UpdateCheckService::stagedVersionChanged,
                            &UpdateCheckService::isDownloadingChanged,
                            &UpdateCheckService::downloadingVersionChanged,
                            &UpdateCheckService::downloadProgressChanged,
                            &UpdateCheckService::releaseNotesChanged,
                            &UpdateCheckService::updateErrorChanged,
                            &UpdateCheckService::autoInstallAfterDownloadChanged,
                            &UpdateCheckService::revalidateNoticeChanged,
                            &UpdateCheckService::isInstallingChanged,
                            &UpdateCheckService::handedOverPackageChanged,
                            &UpdateCheckService::handOverUnseenChanged,
                            &UpdateCheckService::handOverNoticeDismissedChanged,
                            &UpdateCheckService::refusalNoticeChanged,
                            &UpdateCheckService::isRevalidatingChanged,
                            &UpdateCheckService::downloadInterruptedChanged,
                            &UpdateCheckService::refetchNoticeChanged}) {
    connect(this, signal, this, &UpdateCheckService::changed);
  }
}

UpdateCheckService& UpdateCheckService::shared() {
  return SharedInstance<UpdateCheckService>::installed("UpdateCheckService");
}

void UpdateCheckService::mirrorInto(AppState& state) {
  const QPointer<AppState> target(&state);
  const auto copy = [this, target] {
    if (!target) return;
    target->setUpdateAvailable(updateAvailable());
    target->setUpdateReady(updateReady());
  };
  connect(this, &UpdateCheckService::updateAvailableChanged, &state, copy, Qt::QueuedConnection);
  connect(this, &UpdateCheckService::updateReadyChanged, &state, copy, Qt::QueuedConnection);
  copy();
}

bool UpdateCheckService::isBusy() const {
  return isInstalling() || isRevalidating() || autoInstallAfterDownload();
}

QString UpdateCheckService::busyStatusText(const QString& idleText) const {
  if (isRevalidating()) return QStringLiteral("正在确认最新版本…");
  if (isInstalling()) return QStringLiteral("安装中…");
  if (autoInstallAfterDownload()) return QStringLiteral("正在下载更新的版本…");
  return idleText;
}

QString UpdateCheckService::packageFolder(const QString& package) {
  return QFileInfo(package).absolutePath();
}

QString UpdateCheckService::packageFolderText(const QString& package) {
  return QStringLiteral("安装包在 ") + packageFolder(package);
}
