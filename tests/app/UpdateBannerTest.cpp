// The two update banners on a fake update service: which card or pill shows, its texts, the
// install button and the two ways to put an update off.
#include "AppServicesTestBed.h"

#include "app/LoginUpdateBanner.h"
#include "app/UpdateReadyBanner.h"
#include "chat/ui/ElidedLabel.h"
#include "diagnostics/UpdateCheckService.h"
#include "platform/BuildInfo.h"
#include "platform/SettingsStore.h"
#include "support/FakeXdgOpen.h"
#include "support/Screenshots.h"
#include "ui/FolderPathSheet.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

namespace {

class FakeUpdateService : public UpdateCheckService {
 public:
  void installUpdate() override { ++installs; }
  void retryDownload() override { ++retries; }
  int installs = 0;
  int retries = 0;
};

QStringList labelTexts(const QWidget& widget) {
  QStringList texts;
  for (const QLabel* label : widget.findChildren<QLabel*>())
    if (label->isVisibleTo(&widget) && !label->text().isEmpty()) texts << label->text();
  for (const ElidedLabel* label : widget.findChildren<ElidedLabel*>())
    if (label->isVisibleTo(&widget) && !label->text().isEmpty()) texts << label->text();
  return texts;
}

// On the app's services, so that the banners find the app's theme.
class UpdateBannerTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    makeServices().makeThemeManager();
    services->settings().remove(UpdateReadyBanner::dismissedVersionKey);
  }

  SettingsStore& settings() { return services->settings(); }

  FakeUpdateService updater;
};

// A ready update of `version`.
std::function<void(UpdateCheckService&)> staged(const char* version) {
  return [version](UpdateCheckService& updater) {
    updater.setUpdateReady(true);
    updater.setStagedVersion(QString::fromUtf8(version));
  };
}

TEST_F(UpdateBannerTest, TheSignedInCardShowsTheFirstCaseThatApplies) {
  using Card = UpdateReadyBanner::Card;
  const struct {
    const char* name;
    std::function<void(UpdateCheckService&)> set;
    bool snoozed;
    const char* dismissed;
    Card card;
  } cases[] = {
      {"nothing staged", [](UpdateCheckService&) {}, false, "", Card::none},
      {"ready", staged("1.4.0"), false, "", Card::ready},
      {"an empty staged version", staged(""), false, "", Card::none},
      {"snoozed", staged("1.4.0"), true, "", Card::none},
      {"this version dismissed", staged("1.4.0"), false, "1.4.0", Card::none},
      {"another version dismissed", staged("1.5.0"), false, "1.4.0", Card::ready},
      {"an install downloading with its notice",
       [](UpdateCheckService& u) {
         u.setAutoInstallAfterDownload(true);
         u.setRevalidateNotice(QStringLiteral("正在下载新版"));
       },
       false, "", Card::progress},
      {"a download cut on its way", [](UpdateCheckService& u) { u.setDownloadInterrupted(true); },
       false, "", Card::interrupted},
      {"a download cut, fetched again",
       [](UpdateCheckService& u) {
         u.setDownloadInterrupted(true);
         u.setIsDownloading(true);
       },
       false, "", Card::none},
      {"a download cut, then a package ready",
       [](UpdateCheckService& u) {
         u.setDownloadInterrupted(true);
         staged("1.4.0")(u);
       },
       false, "", Card::ready},
  };
  for (const auto& c : cases) {
    FakeUpdateService service;
    c.set(service);
    EXPECT_EQ(UpdateReadyBanner::cardFor(service, c.snoozed, QString::fromUtf8(c.dismissed)),
              c.card)
        << c.name;
  }
}

// The cut download's card comes and goes with the interruption alone: its "知道了" puts it away,
// and a later cut shows it again.
TEST_F(UpdateBannerTest, TheCutDownloadsCardFollowsTheInterruption) {
  UpdateReadyBanner banner(updater, settings());
  banner.show();
  ASSERT_EQ(banner.card(), UpdateReadyBanner::Card::none);
  updater.setDownloadInterrupted(true);
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::interrupted);
  QTest::mouseClick(banner.findChild<QPushButton*>("update-interrupted-dismiss"), Qt::LeftButton);
  EXPECT_FALSE(updater.downloadInterrupted());
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::none);
  updater.setDownloadInterrupted(true);
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::interrupted);
}

TEST_F(UpdateBannerTest, TheReadyCardNamesBothVersionsAndInstallsUnlessBusy) {
  updater.setUpdateReady(true);
  updater.setStagedVersion(QStringLiteral("1.4.0"));
  updater.setReleaseNotes(QStringLiteral("# v1.4.0\n\n更快的启动"));
  UpdateReadyBanner banner(updater, settings());
  banner.show();
  ASSERT_EQ(banner.card(), UpdateReadyBanner::Card::ready);
  const QStringList texts = labelTexts(banner);
  EXPECT_TRUE(texts.contains("新版 v1.4.0 已就绪")) << texts.join('|').toStdString();
  EXPECT_TRUE(
      texts.contains("将校验 v1.4.0 的安装包并交给你安装，当前为 v" + BuildInfo::shortVersion()));
  EXPECT_TRUE(texts.contains("更快的启动"));
  EXPECT_EQ(banner.installButton()->text(), "校验并打开安装包");
  // A first archive that was damaged and fetched again is said on the card that comes back.
  EXPECT_FALSE(texts.contains(UpdateCheckService::refetchedText()));
  updater.setRefetchNotice(UpdateCheckService::refetchedText());
  EXPECT_TRUE(labelTexts(banner).contains("先前下载的更新包已损坏，已自动重新下载"));
  updater.setRefetchNotice(std::nullopt);

  QTest::mouseClick(banner.installButton(), Qt::LeftButton);
  EXPECT_EQ(updater.installs, 1);
  updater.setIsRevalidating(true);
  EXPECT_EQ(banner.installButton()->text(), "正在确认最新版本…");
  EXPECT_FALSE(banner.installButton()->isEnabled());
  updater.setIsRevalidating(false);

  // "忽略这个版本" keeps the card away for this version only.
  QTest::mouseClick(banner.findChild<QPushButton*>("update-ignore-button"), Qt::LeftButton);
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::none);
  EXPECT_EQ(settings().value(UpdateReadyBanner::dismissedVersionKey).toString(), "1.4.0");
  updater.setStagedVersion(QStringLiteral("1.5.0"));
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::ready);

  // "稍后" for this banner's life only.
  QTest::mouseClick(banner.findChild<QPushButton*>("update-later-button"), Qt::LeftButton);
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::none);
  UpdateReadyBanner fresh(updater, settings());
  EXPECT_EQ(fresh.card(), UpdateReadyBanner::Card::ready);
}

// After an install the card says why a package was refused, or where the handed-over package
// lies when no file manager showed it, and stays until the user dismisses it.
TEST_F(UpdateBannerTest, ARefusalAndAnUnseenHandOverStayUntilDismissed) {
  using Card = UpdateReadyBanner::Card;
  FakeXdgOpen opener;
  UpdateReadyBanner banner(updater, settings());
  banner.resize(700, 200);
  banner.show();
  // The package the card offered was refused and discarded.
  updater.setUpdateError(QStringLiteral("更新包签名校验未通过，已删除，不会打开"));
  updater.setRefusalNotice(QStringLiteral("更新包签名校验未通过，已删除，不会打开"));
  ASSERT_EQ(banner.card(), Card::refused);
  EXPECT_TRUE(labelTexts(banner).contains("更新包签名校验未通过，已删除，不会打开"));
  EXPECT_FALSE(banner.openFolderButton()->isVisibleTo(&banner));
  auto* retry = banner.findChild<QPushButton*>("update-retry-button");
  ASSERT_TRUE(retry);
  EXPECT_FALSE(retry->isVisibleTo(&banner)) << "no version to fetch again";
  QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
  EXPECT_EQ(updater.refusalNotice(), std::nullopt);
  EXPECT_EQ(banner.card(), Card::none);
  // A damaged download is offered again where it is said.
  updater.setLatestVersion(QStringLiteral("1.4.0"));
  updater.setRefusalNotice(QStringLiteral("更新包下载不完整或已损坏，已删除，请重新下载"));
  ASSERT_TRUE(retry->isVisibleTo(&banner));
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_EQ(updater.retries, 1);
  EXPECT_EQ(updater.refusalNotice(), std::nullopt);
  updater.setLatestVersion(std::nullopt);

  updater.setHandedOverPackage(QStringLiteral("/tmp/velto-x/velto_update_1/velto_1.4.0_amd64.deb"));
  EXPECT_EQ(banner.card(), Card::none) << "a file manager that showed it is enough";
  updater.setHandOverUnseen(true);
  ASSERT_EQ(banner.card(), Card::handedOver);
  EXPECT_TRUE(labelTexts(banner).contains("安装包已交给你，安装后重启 Velto"));
  EXPECT_TRUE(labelTexts(banner).contains("安装包在 /tmp/velto-x/velto_update_1"));
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    services->theme().setThemeMode(mode);
    QApplication::processEvents();
    saveScreenshot(banner.grab().toImage(), QStringLiteral("update-banner-handed-over-%1.png")
                                                .arg(mode == ThemeMode::light ? "light" : "dark"));
  }
  services->theme().setThemeMode(ThemeMode::light);
  QTest::mouseClick(banner.openFolderButton(), Qt::LeftButton);
  ASSERT_TRUE(opener.awaitEnded(1));
  EXPECT_EQ(opener.opened(), QStringList{"/tmp/velto-x/velto_update_1"});
  EXPECT_EQ(banner.findChild<FolderPathSheet*>(), nullptr);
  // Nothing opens it: a sheet over the window says so and shows the path to copy.
  opener.setExitCode(3);
  QTest::mouseClick(banner.openFolderButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return banner.findChild<FolderPathSheet*>() != nullptr; }));
  EXPECT_EQ(banner.findChild<FolderPathSheet*>()->pathText()->toPlainText(),
            "/tmp/velto-x/velto_update_1");
  delete banner.findChild<FolderPathSheet*>();
  // A folder longer than the card is cut in the middle, and its whole path is the tooltip.
  const QString deep = QStringLiteral("/tmp/velto-x/") + QString(40, u'd') +
                       QStringLiteral("/velto_update_1767000000-abcdef/velto_1.4.0_amd64.deb");
  updater.setHandedOverPackage(deep);
  banner.resize(banner.sizeHint().boundedTo(QSize(700, 400)));
  QApplication::processEvents();
  auto* folder = banner.findChild<ElidedLabel*>("update-notice-folder");
  ASSERT_TRUE(folder);
  EXPECT_TRUE(folder->shownText().contains(u'…')) << folder->shownText().toStdString();
  EXPECT_TRUE(folder->shownText().startsWith("安装包在 /tmp"));
  EXPECT_TRUE(folder->shownText().endsWith("abcdef"));
  EXPECT_EQ(folder->toolTip(), UpdateCheckService::packageFolderText(deep));
  QTest::mouseClick(banner.dismissButton(), Qt::LeftButton);
  EXPECT_EQ(banner.card(), Card::none);
  EXPECT_TRUE(updater.handOverNoticeDismissed());

  // Dismissed once for every banner: the login window's pill does not bring it back, and keeps a
  // refusal the same way.
  LoginUpdateBanner pill(updater);
  pill.show();
  EXPECT_EQ(pill.pill(), LoginUpdateBanner::Pill::none);
  updater.setRefusalNotice(QStringLiteral("更新包签名校验未通过，已删除，不会打开"));
  ASSERT_EQ(pill.pill(), LoginUpdateBanner::Pill::notice);
  EXPECT_TRUE(labelTexts(pill).contains("更新包签名校验未通过，已删除，不会打开"));
  QTest::mouseClick(pill.dismissButton(), Qt::LeftButton);
  EXPECT_EQ(updater.refusalNotice(), std::nullopt);
  EXPECT_EQ(pill.pill(), LoginUpdateBanner::Pill::none);
}

TEST_F(UpdateBannerTest, NotesProgressAndTheLoginPill) {
  EXPECT_EQ(UpdateReadyBanner::releaseNotesBody("# 标题\n## 小标题\n正文"), "正文");
  EXPECT_EQ(UpdateReadyBanner::releaseNotesBody("# 只有标题"), "只有标题");
  EXPECT_EQ(UpdateReadyBanner::percentText(0.999), "99%");

  updater.setAutoInstallAfterDownload(true);
  updater.setRevalidateNotice(QStringLiteral("发现更新的版本"));
  updater.setDownloadProgress(0.5);
  UpdateReadyBanner banner(updater, settings());
  EXPECT_EQ(banner.card(), UpdateReadyBanner::Card::progress);
  EXPECT_TRUE(labelTexts(banner).contains("发现更新的版本 50%"));

  using Pill = LoginUpdateBanner::Pill;
  LoginUpdateBanner pill(updater);
  pill.show();
  EXPECT_EQ(pill.pill(), Pill::none);
  // Without its button on screen the banner leaves Return to the window's fields.
  EXPECT_FALSE(pill.findChild<QShortcut*>("update-return-key")->isEnabled());
  EXPECT_FALSE(banner.findChild<QShortcut*>("update-return-key")->isEnabled());
  updater.setIsDownloading(true);
  updater.setDownloadingVersion(QStringLiteral("1.6.0"));
  EXPECT_EQ(pill.pill(), Pill::download);
  EXPECT_EQ(LoginUpdateBanner::downloadText(updater), "发现更新的版本 50%");
  updater.setRevalidateNotice(std::nullopt);
  EXPECT_EQ(LoginUpdateBanner::downloadText(updater), "新版 v1.6.0 下载中 50%");

  // A ready update wins, also with an empty version; the button is busy while the download it
  // waits for to install runs.
  updater.setUpdateReady(true);
  updater.setStagedVersion(QString());
  EXPECT_EQ(pill.pill(), Pill::ready);
  // The pill opens with its symbol drawn, not an empty gap.
  auto* symbol = pill.findChild<QLabel*>("update-ready-symbol");
  ASSERT_TRUE(symbol);
  EXPECT_FALSE(symbol->pixmap().isNull());
  EXPECT_TRUE(pill.findChild<QShortcut*>("update-return-key")->isEnabled());
  EXPECT_TRUE(labelTexts(pill).contains("新版 v 已就绪"));
  EXPECT_EQ(pill.installButton()->text(), "正在下载更新的版本…");
  EXPECT_FALSE(pill.installButton()->isEnabled());
  // The download landing ends that wait, as the service does; the button says what it does.
  updater.setIsDownloading(false);
  updater.setAutoInstallAfterDownload(false);
  EXPECT_EQ(pill.installButton()->text(), "校验并打开安装包");
  // A longer text asks the window to place the pill again instead of cutting it.
  QSignalSpy placed(&pill, &LoginUpdateBanner::sizeHintChanged);
  updater.setStagedVersion(QStringLiteral("1.6.0-rc.12345"));
  ASSERT_TRUE(placed.wait(2000));
  pill.resize(pill.sizeHint());
  auto* ready = pill.findChild<ElidedLabel*>("update-ready-text");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->shownText(), "新版 v1.6.0-rc.12345 已就绪");
  QTest::mouseClick(pill.installButton(), Qt::LeftButton);
  EXPECT_EQ(updater.installs, 1);
}

}  // namespace
