#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QString>

#include <optional>

class AppState;

// What the app's update banners, menus and sidebar read of the update service, and the two
// operations they call. On its own it never finds an update: its values stay at rest and the
// operations do nothing. `UpdateService` (check, download, staging, verified hand-off) derives
// from it and publishes through the same fields.
class UpdateCheckService : public QObject {
  Q_OBJECT

 public:
  using OptionalString = std::optional<QString>;

  VELTO_OBSERVABLE(bool, updateAvailable, setUpdateAvailable, false)
  VELTO_OBSERVABLE(bool, updateReady, setUpdateReady, false)
  VELTO_OBSERVABLE(OptionalString, latestVersion, setLatestVersion, std::nullopt)
  VELTO_OBSERVABLE(bool, isChecking, setIsChecking, false)
  VELTO_OBSERVABLE(OptionalString, downloadedZipPath, setDownloadedZipPath, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, stagedVersion, setStagedVersion, std::nullopt)
  VELTO_OBSERVABLE(bool, isDownloading, setIsDownloading, false)
  VELTO_OBSERVABLE(OptionalString, downloadingVersion, setDownloadingVersion, std::nullopt)
  VELTO_OBSERVABLE(double, downloadProgress, setDownloadProgress, 0)
  VELTO_OBSERVABLE(OptionalString, releaseNotes, setReleaseNotes, std::nullopt)
  VELTO_OBSERVABLE(OptionalString, updateError, setUpdateError, std::nullopt)
  VELTO_OBSERVABLE(bool, autoInstallAfterDownload, setAutoInstallAfterDownload, false)
  VELTO_OBSERVABLE(OptionalString, revalidateNotice, setRevalidateNotice, std::nullopt)
  VELTO_OBSERVABLE(bool, isInstalling, setIsInstalling, false)
  VELTO_OBSERVABLE(bool, isRevalidating, setIsRevalidating, false)
  // The verified package handed to the user, waiting to be installed: since this launch's
  // hand-off, or since an earlier launch's until the new version runs.
  VELTO_OBSERVABLE(OptionalString, handedOverPackage, setHandedOverPackage, std::nullopt)
  // No file manager showed the handed-over package in this launch: the banners say where it
  // lies instead.
  VELTO_OBSERVABLE(bool, handOverUnseen, setHandOverUnseen, false)
  // The user dismissed the banners' notice of where the handed-over package lies.
  VELTO_OBSERVABLE(bool, handOverNoticeDismissed, setHandOverNoticeDismissed, false)
  // Why the package of a release was refused and deleted, naming the release; kept until
  // dismissed. A release refused in an earlier launch is named again when it is offered again.
  VELTO_OBSERVABLE(OptionalString, refusalNotice, setRefusalNotice, std::nullopt)
  // The downloaded archive did not read whole (cut, or damaged on the disk) and was fetched
  // again: the ready card says so until the package is handed over or refused.
  VELTO_OBSERVABLE(OptionalString, refetchNotice, setRefetchNotice, std::nullopt)
  // A download stopped before its end (the connection cut, the service gone): the banners say so
  // with "重新下载" until the user downloads again or dismisses it.
  VELTO_OBSERVABLE(bool, downloadInterrupted, setDownloadInterrupted, false)

 public:
  explicit UpdateCheckService(QObject* parent = nullptr);

  // The app's update service; fails loudly before the app made it.
  static UpdateCheckService& shared();

  // Keeps the state's two update flags equal to this service's, from now on.
  void mirrorInto(AppState& state);

  // True while installing, revalidating or waiting for a download to install; install buttons
  // are disabled then.
  bool isBusy() const;
  // An install button's label: what the service is busy with, else `idleText`.
  QString busyStatusText(const QString& idleText) const;
  // The install button and its confirmation: the verified package is handed to the user to
  // install, since an installed program cannot replace itself here; nothing restarts.
  static QString installActionText() { return QStringLiteral("校验并打开安装包"); }
  static QString installConfirmText() { return QStringLiteral("校验安装包并在文件管理器中打开？"); }
  // What installing does here, for the banners, the about tab and the confirmations.
  static QString handOverLine(const QString& running, const QString& staged) {
    return QStringLiteral("将校验 v") + staged + QStringLiteral(" 的安装包并交给你安装，当前为 v") +
           running;
  }
  static QString handOverNote() {
    return QStringLiteral("校验通过后安装包会在文件管理器中打开，由你安装；装好后重启 Velto。");
  }
  static QString handedOverText() { return QStringLiteral("安装包已交给你，安装后重启 Velto"); }
  // What a download cut on its way says, in the banners and the about tab.
  static QString downloadInterruptedText() {
    return QStringLiteral("更新包下载中断，未下完的部分已删除，请重新下载");
  }
  // A refusal's line, naming the release it refused: "v1.3.0：<why>".
  static QString refusalText(const QString& version, const QString& why) {
    return version.isEmpty() ? why : QStringLiteral("v") + version + QStringLiteral("：") + why;
  }
  // What the ready card says once a damaged archive was fetched again.
  static QString refetchedText() {
    return QStringLiteral("先前下载的更新包已损坏，已自动重新下载");
  }
  // "安装包在 <folder>": where the handed-over package lies.
  static QString packageFolderText(const QString& package);
  static QString packageFolder(const QString& package);

  // The banners' notice of the handed-over package is dismissed, also for the next launches.
  virtual void dismissHandOverNotice() { setHandOverNoticeDismissed(true); }
  // The banners' notice of a refused release is dismissed; for that release, also in the next
  // launches.
  virtual void dismissRefusalNotice() { setRefusalNotice(std::nullopt); }
  // Forgets the staged package and downloads the latest version again.
  virtual void retryDownload() {}
  // Re-checks the service and installs the staged package (or a newer one once downloaded).
  virtual void installUpdate() {}
  // One update check; `userInitiated` marks a check the user asked for.
  virtual void checkForUpdates(bool userInitiated) { Q_UNUSED(userInitiated); }

 Q_SIGNALS:
  // Any published value changed: the banners redraw.
  void changed();
};
