#include "app/UpdateCheckService.h"

#include "platform/SharedInstance.h"

UpdateCheckService::UpdateCheckService(QObject* parent) : QObject(parent) {
  for (const auto signal :
       {&UpdateCheckService::updateReadyChanged, &UpdateCheckService::stagedVersionChanged,
        &UpdateCheckService::isDownloadingChanged, &UpdateCheckService::downloadingVersionChanged,
        &UpdateCheckService::downloadProgressChanged, &UpdateCheckService::releaseNotesChanged,
        &UpdateCheckService::updateErrorChanged,
        &UpdateCheckService::autoInstallAfterDownloadChanged,
        &UpdateCheckService::revalidateNoticeChanged, &UpdateCheckService::isInstallingChanged,
        &UpdateCheckService::isRevalidatingChanged}) {
    connect(this, signal, this, &UpdateCheckService::changed);
  }
}

UpdateCheckService& UpdateCheckService::shared() {
  return SharedInstance<UpdateCheckService>::installed("UpdateCheckService");
}

bool UpdateCheckService::isBusy() const {
  return isInstalling() || isRevalidating() || isDownloading();
}

QString UpdateCheckService::busyStatusText(const QString& idleText) const {
  if (isRevalidating()) return QStringLiteral("正在确认最新版本…");
  if (isInstalling()) return QStringLiteral("安装中…");
  if (isDownloading()) return QStringLiteral("正在下载更新的版本…");
  return idleText;
}
