// The diagnostics section over the app's real incident log, bundle and upload: the incident
// labels, which incidents are listed, the diagnostic ID, and the export and upload with the
// lines they leave.
#include "SettingsViewKit.h"

#include "core/DiagnosticContextService.h"
#include "settings/native/DiagnosticsPrefsTab.h"
#include "support/FakeXdgOpen.h"
#include "ui/KitButton.h"
#include "ui/ThemeMode.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>

namespace {

using Severity = IncidentRecorder::Severity;

TEST(SettingsDiagnosticsLabels, KnownEventsReadTheirOwnWordsOthersAreCapitalised) {
  const struct {
    const char* event;
    const char* title;
  } cases[] = {
      {"uncaught_exception", "程序异常退出"},
      {"startup_failed", "应用启动失败"},
      {"update_install_failed", "更新安装失败"},
      {"update_download_failed", "更新下载失败"},
      {"go_agent_start_failed", "本地服务启动失败"},
      {"go_agent_healthcheck_failed", "本地服务无响应"},
      {"go_agent_crashed", "本地服务异常退出"},
      {"update_check_failed", "Update Check Failed"},
      {"MAIN_thread_HANG", "Main Thread Hang"},
      {"crash", "Crash"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DiagnosticsPrefsTab::incidentTitle(QString::fromUtf8(c.event)),
              QString::fromUtf8(c.title))
        << c.event;
}

class SettingsDiagnosticsTabTest : public SettingsTestBed {
 protected:
  void TearDown() override {
    tab.reset();
    SettingsTestBed::TearDown();
  }

  DiagnosticsPrefsTab& showTab() {
    tab = std::make_unique<DiagnosticsPrefsTab>(DiagnosticsPrefsTab::Environment{
        .state = *state,
        .theme = ThemeManager::shared(),
        .context = *diagnostics,
        .incidents = *incidents,
        .permissions = *permissions,
        .bundle = *bundle,
        .upload = *upload,
        .logFolder = folder.filePath(QStringLiteral("logs")),
    });
    tab->resize(640, 860);
    tab->show();
    QApplication::processEvents();
    return *tab;
  }

  void record(const QString& name, Severity severity, const QString& message) {
    clock.advanceMSecs(60'000);
    incidents->record(name, severity, QStringLiteral("app"), QStringLiteral("E1"), message);
  }

  QStringList visibleTexts() const {
    QStringList texts;
    for (QLabel* label : tab->findChildren<QLabel*>())
      if (label->isVisibleTo(tab.get()) && !label->text().isEmpty()) texts << label->text();
    return texts;
  }

  KitButton* button(const char* name) const {
    return tab->findChild<KitButton*>(QString::fromLatin1(name));
  }

  std::unique_ptr<DiagnosticsPrefsTab> tab;
};

TEST_F(SettingsDiagnosticsTabTest, OnlyTheNewestSeriousIncidentsAmongTheLastFortyAreListed) {
  record(QStringLiteral("startup_failed"), Severity::error, QStringLiteral("早于窗口"));
  for (int index = 0; index < DiagnosticsPrefsTab::incidentWindow; ++index)
    record(QStringLiteral("permission_check"), Severity::info, QStringLiteral("权限快照"));
  DiagnosticsPrefsTab& shown = showTab();
  EXPECT_TRUE(shown.recentIncidents().isEmpty());
  EXPECT_FALSE(visibleTexts().contains(QStringLiteral("最近故障（最新 5 条）")));

  record(QStringLiteral("startup_failed"), Severity::critical, QStringLiteral("配置损坏"));
  for (int index = 1; index <= 6; ++index) {
    record(QStringLiteral("update_check_failed"), Severity::error,
           QStringLiteral("检查失败 %1").arg(index));
    record(QStringLiteral("slow_frame"), Severity::warn, QStringLiteral("卡顿"));
  }
  shown.refresh();
  QApplication::processEvents();
  ASSERT_EQ(shown.recentIncidents().size(), 7);
  EXPECT_EQ(shown.recentIncidents().first().message, QStringLiteral("检查失败 6"));
  EXPECT_EQ(shown.recentIncidents().last().eventName, QStringLiteral("startup_failed"));
  const QStringList texts = visibleTexts();
  EXPECT_TRUE(texts.contains(QStringLiteral("最近故障（最新 5 条）")));
  EXPECT_EQ(texts.count(QStringLiteral("Update Check Failed")), 5);
  EXPECT_FALSE(texts.contains(QStringLiteral("应用启动失败")));  // the sixth and seventh
  EXPECT_FALSE(texts.contains(QStringLiteral("检查失败 1")));
  // The service status was never answered: unknown reads as a failure.
  EXPECT_TRUE(texts.contains(QStringLiteral("异常")));
  // The checks are named by what this desktop checks, not by another system's permissions.
  EXPECT_TRUE(texts.contains(QStringLiteral("读取屏幕画面")));
  EXPECT_TRUE(texts.contains(QStringLiteral("模拟键盘鼠标（XTest）")));
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains(QStringLiteral("屏幕录制权限"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("辅助功能权限"))) << text.toStdString();
  }
}

TEST_F(SettingsDiagnosticsTabTest, TheDiagnosticIdIsTheProcessOneOrANewOneKeptForItAndCopied) {
  DiagnosticsPrefsTab& fresh = showTab();
  EXPECT_TRUE(
      QRegularExpression(QStringLiteral("^d_[0-9A-F]{16}$")).match(fresh.diagId()).hasMatch())
      << fresh.diagId().toStdString();
  EXPECT_EQ(diagnostics->diagId(), fresh.diagId());
  fresh.copyDiagnosticID();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), fresh.diagId());

  diagnostics->setDiagId(QStringLiteral("d_0123456789ABCDEF"));
  EXPECT_EQ(showTab().diagId(), QStringLiteral("d_0123456789ABCDEF"));
  EXPECT_TRUE(visibleTexts().contains(QStringLiteral("d_0123456789ABCDEF")));

  const FakeXdgOpen opener;
  tab->openLogFolder();
  ASSERT_TRUE(opener.awaitEnded(1));
  EXPECT_EQ(opener.opened(), QStringList{folder.filePath(QStringLiteral("logs"))});
}

TEST_F(SettingsDiagnosticsTabTest, ExportAndUploadEachBlockBothAndLeaveTheirLine) {
  DiagnosticsPrefsTab& shown = showTab();
  shown.startExport();
  EXPECT_TRUE(shown.isExporting());
  EXPECT_EQ(button("exportBundle")->text(), QStringLiteral("导出中…"));
  EXPECT_FALSE(button("exportBundle")->isEnabled());
  EXPECT_FALSE(button("uploadBundle")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !shown.isExporting(); }, std::chrono::seconds(20)));
  ASSERT_TRUE(shown.exportedPath()) << shown.exportError().value_or(QString()).toStdString();
  EXPECT_TRUE(shown.exportedPath()->startsWith(QStringLiteral("velto-diag-")));
  EXPECT_TRUE(QFile::exists(folder.filePath(*shown.exportedPath())));
  EXPECT_TRUE(visibleTexts().contains(QStringLiteral("已导出到桌面：") + *shown.exportedPath()));
  EXPECT_TRUE(button("uploadBundle")->isEnabled());

  // An upload already running (as one from the web settings page) refuses the tab's.
  bool firstDone = false;
  upload->uploadBundle([](const QString&) {},
                       [&firstDone](const auto&, const QString&) { firstDone = true; });
  shown.startUpload();
  EXPECT_TRUE(shown.isUploading());
  EXPECT_FALSE(button("exportBundle")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return !shown.isUploading(); }));
  EXPECT_EQ(shown.exportError(), QStringLiteral("上报失败：已有诊断包正在上报，请稍候"));
  EXPECT_TRUE(visibleTexts().contains(*shown.exportError()));
  EXPECT_TRUE(shown.exportedPath());  // an upload keeps the exported file's line
  EXPECT_TRUE(button("exportBundle")->isEnabled());
  ASSERT_TRUE(waitUntil([&] { return firstDone; }, std::chrono::seconds(20)));

  record(QStringLiteral("go_agent_crashed"), Severity::error,
         QStringLiteral("本地服务进程退出（信号 9），已自动重启"));
  record(QStringLiteral("update_check_failed"), Severity::error,
         QStringLiteral("无法连接更新服务器：网络超时"));
  shown.refresh();
  for (bool dark : {false, true}) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    SettingsViewKit::shoot(shown, dark ? QStringLiteral("settings-diagnostics-dark")
                                       : QStringLiteral("settings-diagnostics-light"));
  }
  ThemeManager::shared().setThemeMode(ThemeMode::light);
  ThemeManager::shared().updateTheme();
}

}  // namespace
