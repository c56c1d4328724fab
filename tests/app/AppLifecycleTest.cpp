// The start-up and quit steps that run on the app's services, in the test's HOME.
#include "AppServicesTestBed.h"

#include "agent/computer-use/ComputerUseLock.h"
#include "app/AppLifecycle.h"
#include "app/LeftoverTemporaries.h"
#include "app/wiring/Shell.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/engine/CardOutcomes.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/CrashCapture.h"
#include "core/CrashLog.h"
#include "core/DiagnosticContextService.h"
#include "core/JsonRead.h"
#include "diagnostics/IncidentRecorder.h"
#include "diagnostics/SupportBundle.h"
#include "platform/KeychainCredentialStore.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "platform/TemporaryName.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/SkillsFolder.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

namespace {

// The logged lines not yet delivered, as objects, oldest first.
QList<QJsonObject> undeliveredLogLines(const AppLogger& logger) {
  QList<QJsonObject> lines;
  for (const QByteArray& line : logger.undeliveredLines().split('\n'))
    if (const auto object = JsonRead::parseObject(line)) lines.append(*object);
  return lines;
}

using AppLifecycleTest = AppServicesTestBed;

TEST_F(AppLifecycleTest, LaunchRunsUnderANewLaunchIdWithItsCrashLogOpen) {
  AppServices& app = makeServices();
  // Crash capture names the crash log through the shell's hook.
  Wiring::wireDiagnostics(app);
  const QString earlierLaunchId = app.diagnostics().launchId();
  AppLifecycle::finishLaunching(app, *qApp);

  const QString launchId = app.diagnostics().launchId();
  EXPECT_NE(launchId, earlierLaunchId);
  // Only a crash writes the launch's crash log.
  const QString crashLog = CrashCapture::crashLogPath(launchId);
  EXPECT_FALSE(QFile::exists(crashLog));
  writeUncaughtExceptionRecord(QStringLiteral("Name"), QStringLiteral("Reason"), QString());
  QFile written(crashLog);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(written.readAll().contains("Name: Reason"));
  EXPECT_EQ(&ThemeManager::shared(), &app.theme());

  QJsonObject launchLine;
  for (const QJsonObject& line : undeliveredLogLines(app.logger()))
    if (JsonRead::stringOr(line, QStringLiteral("message")) == QStringLiteral("应用启动"))
      launchLine = line;
  const QJsonObject extra = launchLine.value(QStringLiteral("extra")).toObject();
  EXPECT_EQ(JsonRead::stringOr(extra, QStringLiteral("launch_id")), launchId);
  EXPECT_FALSE(JsonRead::stringOr(extra, QStringLiteral("version")).isEmpty());
  EXPECT_FALSE(JsonRead::stringOr(extra, QStringLiteral("sha")).isEmpty());
  EXPECT_GE(JsonRead::stringOr(extra, QStringLiteral("since_launch_ms")).toLongLong(), 0);
}

TEST_F(AppLifecycleTest, QuitWritesTheLastSettingsAndLogsItsLinesBeforeTheFlush) {
  AppServices& app = makeServices();
  // Set in the quit's own turn: no event reaches the store before the process ends.
  app.settings().setValue(QStringLiteral("quit.last_value"), QStringLiteral("kept"));
  AppLifecycle::prepareToQuit(app);

  QFile file(SettingsStore::appFilePath());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("quit.last_value=kept"));

  const QList<QJsonObject> lines = undeliveredLogLines(app.logger());
  ASSERT_GE(lines.size(), 2);
  const auto tagAndMessage = [](const QJsonObject& line) {
    return JsonRead::stringOr(line, QStringLiteral("tag")) + QStringLiteral(": ") +
           JsonRead::stringOr(line, QStringLiteral("message"));
  };
  EXPECT_EQ(tagAndMessage(lines[lines.size() - 2]),
            QStringLiteral("AppDelegate: 应用即将退出，清理后台服务..."));
  EXPECT_EQ(tagAndMessage(lines.last()), QStringLiteral("App: 应用即将退出"));
}

}  // namespace

namespace {

using LeftoverTemporariesTest = AppServicesTestBed;

// A file of one byte at `path` (its folder made), last modified `secondsAgo`.
void writeAged(const QString& path, qint64 secondsAgo) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  file.close();
  const QDateTime when = QDateTime::currentDateTime().addSecs(-secondsAgo);
  ASSERT_TRUE(file.open(QIODevice::ReadWrite));
  ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// What a write killed in the middle of its atomic replace left in the app's own folders goes at
// the next start; fresh temporaries (a write under way) and every other file stay. The sweep
// stands on nothing process-wide, so the app's services can still be made after it.
TEST_F(LeftoverTemporariesTest, TheAppsFoldersLoseOnlyStaleTemporaries) {
  const QStringList folders = LeftoverTemporaries::ownFolders();
  for (const QString& folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    writeAged(folder + "/.settings.ini.velto-1a2b.tmp", 600);
    writeAged(folder + "/.settings.ini.velto-1a2b.tmp.lock", 600);
    writeAged(folder + "/sub/.s1.json.velto-ff.tmp", 600);
    writeAged(folder + "/.fresh.json.velto-3c.tmp", 5);
    writeAged(folder + "/.notes.velto-xyz.tmp", 600);
    writeAged(folder + "/kept.json", 600);
    // The settings store's temporaries of earlier builds, which had no ending.
    writeAged(folder + "/.settings.ini.velto-1a2b", 600);
    writeAged(folder + "/.settings.ini.velto-9f.lock", 600);
    writeAged(folder + "/.settings.ini.velto-4d", 5);
    writeAged(folder + "/.settings.ini.velto-notes", 600);
    writeAged(folder + "/settings.ini.velto-1a2b", 600);
  }
  EXPECT_EQ(LeftoverTemporaries::sweep(folders), 5 * folders.size());
  for (const QString& folder : folders) {
    SCOPED_TRACE(folder.toStdString());
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-1a2b.tmp"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-1a2b.tmp.lock"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/sub/.s1.json.velto-ff.tmp"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.fresh.json.velto-3c.tmp"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.notes.velto-xyz.tmp"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/kept.json"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-1a2b"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/.settings.ini.velto-9f.lock"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.settings.ini.velto-4d"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/.settings.ini.velto-notes"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/settings.ini.velto-1a2b"));
  }
  makeServices();
}

// Each folder the app writes temporaries in, named by its writer's own path: a crash's leftover
// beside the written file goes at the next start's sweep, a write under way stays. The settings
// store's folder lies outside the configuration folder, and so do the logs, `~/.velto`, the
// private temporary folder and a browser's manifest folder.
TEST_F(LeftoverTemporariesTest, EveryFolderTheAppWritesTemporariesInIsSwept) {
  // The bridge writes a browser's manifest only where that browser keeps its data.
  QDir().mkpath(Paths::home() + QStringLiteral("/.config/chromium"));
  const QString privateTemp = Paths::privateTempDirectory();
  ASSERT_FALSE(privateTemp.isEmpty());
  const struct {
    const char* writer;
    QString file;
  } written[] = {
      {"the settings store", SettingsStore::appFilePath()},
      {"the configuration", ConfigManager::configFileURL()},
      {"the keyring's pending removals", KeychainCredentialStore::defaultPendingRemovalsFile()},
      {"the card outcomes", CardOutcomes::folderIn(Paths::appSupportDirectory()) + "/s1.json"},
      {"the thumbnails", Paths::cacheDirectory() + "/CorvanaClient/thumbnails/a.png"},
      {"the app's log", Paths::logDirectory() + "/app.log"},
      {"the incidents", IncidentRecorder::defaultFile()},
      {"a skill", SkillsFolder::path() + "/weekly/skill.yaml"},
      {"the computer-use lock", ComputerUseLock::defaultPath()},
      {"a screenshot", privateTemp + "/shots/shot.png"},
      {"a browser's manifest", Paths::home() + "/.config/chromium/NativeMessagingHosts/" +
                                   BrowserBridgeService::manifestFileName()},
  };
  const auto beside = [](const QString& file, const char* form) {
    const QFileInfo info(file);
    return info.absolutePath() + "/." + info.fileName() + form;
  };
  for (const auto& row : written) {
    SCOPED_TRACE(row.writer);
    writeAged(beside(row.file, ".velto-1a2b3c4d5e6f7a8b.tmp"), 600);
    writeAged(beside(row.file, ".velto-9c8d7e6f5a4b3c2d.tmp"), 5);
  }
  // The form the settings store's temporaries had in earlier builds, beside its file.
  writeAged(beside(SettingsStore::appFilePath(), ".velto-1a2b"), 180);

  LeftoverTemporaries::sweep(LeftoverTemporaries::ownFolders());
  for (const auto& row : written) {
    SCOPED_TRACE(row.writer);
    EXPECT_FALSE(QFileInfo::exists(beside(row.file, ".velto-1a2b3c4d5e6f7a8b.tmp")));
    EXPECT_TRUE(QFileInfo::exists(beside(row.file, ".velto-9c8d7e6f5a4b3c2d.tmp")));
  }
  EXPECT_FALSE(QFileInfo::exists(beside(SettingsStore::appFilePath(), ".velto-1a2b")));
  QDir(Paths::home() + QStringLiteral("/.config/chromium")).removeRecursively();
}

// What the app's writers leave in its private temporary folder by names of their own, which a
// run that ends well removes and a crash leaves for good: a diagnostic upload's staged bundle
// (DiagnosticUpload, logs in it) and an asset's preview copy (AssetPreview, a folder holding the
// one file). Stale ones go at the next start; a write under way stays, and so does whatever
// else lies there, a link to a folder among it (never followed).
TEST_F(LeftoverTemporariesTest, ThePrivateTemporaryFoldersOwnLeftoversGoAtTheNextStart) {
  const QString folder = Paths::privateTempDirectory();
  ASSERT_FALSE(folder.isEmpty());
  const QString staged = folder + "/velto-diag-4f1c2a9e-0b7d-4c3e-9a51-6d2f8e0b1c7a.zip";
  const QString preview = folder + "/velto-preview-5E0A7C1B-2D3F-4A6B-8C9D-0E1F2A3B4C5D";
  const QString previewFile = preview + "/9A8B7C6D-5E4F-4A3B-2C1D-0E9F8A7B6C5D.pdf";
  const QString freshStaged = folder + "/velto-diag-0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d.zip";
  const QString freshPreview = folder + "/velto-preview-1A2B3C4D-5E6F-4A7B-8C9D-0E1F2A3B4C5D";
  const QString elsewhere = temporaryHome() + "/mine";
  const QString linked = folder + "/velto-preview-2B3C4D5E-6F7A-4B8C-9D0E-1F2A3B4C5D6E";
  writeAged(staged, 600);
  writeAged(previewFile, 600);
  writeAged(freshStaged, 5);
  writeAged(freshPreview + "/3C4D5E6F-7A8B-4C9D-0E1F-2A3B4C5D6E7F.docx", 5);
  writeAged(elsewhere + "/kept.txt", 600);
  ASSERT_TRUE(QFile::link(elsewhere, linked));
  writeAged(folder + "/screenshots/shot.png", 600);
  writeAged(folder + "/velto-diag-notes.zip", 600);
  // The preview folder itself is as old as its file.
  const auto age = [](const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    const timespec then{::time(nullptr) - 600, 0};
    const timespec times[2] = {then, then};
    return ::utimensat(AT_FDCWD, name.constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
  };
  ASSERT_TRUE(age(preview));
  ASSERT_TRUE(age(linked));

  LeftoverTemporaries::sweep(LeftoverTemporaries::ownFolders());
  EXPECT_FALSE(QFileInfo::exists(staged)) << "a staged upload of an earlier run";
  EXPECT_FALSE(QFileInfo::exists(preview)) << "a preview copy of an earlier run";
  EXPECT_TRUE(QFileInfo::exists(freshStaged));
  EXPECT_TRUE(QFileInfo::exists(freshPreview));
  EXPECT_TRUE(QFileInfo::exists(elsewhere + "/kept.txt")) << "a link is not followed";
  EXPECT_TRUE(QFileInfo::exists(folder + "/screenshots/shot.png"));
  EXPECT_TRUE(QFileInfo::exists(folder + "/velto-diag-notes.zip"));
}

// A diagnostic bundle exported to the desktop and cut off by a crash before its rename leaves
// its temporary there: it goes at the next start once stale. The finished bundle, an export
// under way, the user's own files of the same form and anything below the desktop stay.
TEST_F(LeftoverTemporariesTest, ABundleExportCutOffOnTheDesktopGoesAtTheNextStart) {
  const QString desktop = temporaryHome() + "/Desktop";
  const QString exported = SupportBundle::exportName(QDateTime::currentDateTimeUtc().addSecs(-600));
  const auto temporaryOf = [](const QString& name) {
    return QFile::decodeName(TemporaryName::beside(QFile::encodeName(name)));
  };
  const QString cutOff = desktop + "/" + temporaryOf(exported);
  const QString underWay = desktop + "/" + temporaryOf(SupportBundle::exportName(
                                               QDateTime::currentDateTimeUtc()));
  writeAged(cutOff, 600);
  writeAged(underWay, 5);
  writeAged(desktop + "/" + exported, 600);
  writeAged(desktop + "/" + temporaryOf("notes.md"), 600);
  writeAged(desktop + "/" + temporaryOf("velto-diag-notes.zip"), 600);
  writeAged(desktop + "/old/" + temporaryOf(exported), 600);

  EXPECT_EQ(LeftoverTemporaries::sweepBundleExports(desktop), 1);
  EXPECT_FALSE(QFileInfo::exists(cutOff));
  EXPECT_TRUE(QFileInfo::exists(underWay));
  EXPECT_TRUE(QFileInfo::exists(desktop + "/" + exported));
  EXPECT_EQ(QDir(desktop).entryList(QDir::Files | QDir::Hidden).size(), 4);
  EXPECT_EQ(QDir(desktop + "/old").entryList(QDir::Files | QDir::Hidden).size(), 1);
}

}  // namespace
