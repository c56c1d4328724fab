// The app state's notices (its bubble's) in the main window's notice strip, with the floating
// mascot off as it is by default: each caller's notice is one line there with 知道了, which puts
// it away, and the same notice twice shows once.
#include "AppServicesTestBed.h"

#include "api/ServerlessAPIClient.h"
#include "app/FeatureServices.h"
#include "app/IngestService.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/MenuBarManager.h"
#include "app/URLSchemeRouter.h"
#include "app/launch/MainWindowManager.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatEngineTimings.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/ConfigManager.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "support/FakeReply.h"
#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/ImageExportCodec.h"
#include "ui/ThemeManager.h"
#include "web/host/WebPageNeighbours.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QUrl>

#include <algorithm>

namespace {

class BubbleNoticeStripTest : public AppServicesTestBed {
 protected:
  // What is queued on the main thread, run.
  static void settle() {
    for (int turn = 0; turn < 3; ++turn) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::processEvents();
    }
  }

  // The 知道了 of the notice card that holds `label`, when it shows.
  static QPushButton* dismissOf(const QLabel* label) {
    for (QPushButton* button : label->parentWidget()->findChildren<QPushButton*>())
      if (button->isVisible() && button->text() == QStringLiteral("知道了")) return button;
    return nullptr;
  }

  // The shown lines of the window that start with `text`, each on a card with 知道了 that lies
  // in the window.
  static QList<QLabel*> linesSaying(MainWindowView& view, const QString& text) {
    QList<QLabel*> lines;
    for (QLabel* label : view.findChildren<QLabel*>()) {
      if (!label->isVisible() || !label->text().startsWith(text) || !dismissOf(label)) continue;
      const QWidget* card = label->parentWidget();
      if (!view.rect().contains(QRect(card->mapTo(&view, QPoint()), card->size()))) continue;
      lines.append(label);
    }
    return lines;
  }

  // The number of chat requests the service has had.
  qsizetype chatRequests() const {
    const QList<RecordedRequest> requests = fake.requests();
    return std::count_if(requests.cbegin(), requests.cend(), [](const RecordedRequest& request) {
      return request.path == QLatin1String("/api/native/chat/events");
    });
  }
};

TEST_F(BubbleNoticeStripTest, EveryCallersNoticeIsALineOfTheWindowsStripUntilPutAway) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-n"));
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-n"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "model_fallback"}, {"invalid_model", "gpt-x"}},
                             QJsonObject{{"type", "chunk"}, {"content", "好"}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-n"}}}));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-n"));
  app.config().setUserUnionId(QStringLiteral("on_n"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  ASSERT_FALSE(app.settings().value(MenuBarManager::settingKey, false).toBool())
      << "the mascot is off, as by default";
  app.windows().openMainWindow();
  auto* window = qobject_cast<MainWindow*>(app.windows().mainWindow());
  ASSERT_TRUE(window);
  window->resize(1280, 800);
  window->show();
  MainWindowView& view = window->view();
  for (QWidget* widget : QApplication::topLevelWidgets())
    EXPECT_FALSE(widget->isVisible() && widget->objectName() == QStringLiteral("floating"));

  const QString settingsFolder = QFileInfo(SettingsStore::appFilePath()).absolutePath();
  const QString settingsAside = settingsFolder + QStringLiteral(".aside");
  const auto restoreSettingsFolder = qScopeGuard([&] {
    if (!QFileInfo(settingsFolder).isFile()) return;
    QFile::remove(settingsFolder);
    QDir().rename(settingsAside, settingsFolder);
  });
  int turns = 0;
  const struct {
    const char* caller;
    bool signedIn;
    // Makes the caller say its notice once (it has said it when this returns).
    std::function<void()> say;
    QString line;
  } rows[] = {
      {"ingestion, signed out", false,
       [&] {
         app.ingest().ingest(QStringLiteral("帮我总结"), {}, IngestService::Source::services);
         settle();
       },
       QStringLiteral("请先登录后再发送")},
      {"a link's handler, signed out", false,
       [&] {
         app.router().handle(QUrl(QStringLiteral("velto://skill?id=k1")));
         settle();
       },
       QStringLiteral("请先登录并选好团队后再打开技能")},
      {"the settings store's failed write (WriteFailureNotices)", true,
       [&] {
         // A file where the settings folder was: the store's write fails, as on a full disk.
         if (!QFileInfo(settingsFolder).isFile()) {
           ASSERT_TRUE(QDir().rename(settingsFolder, settingsAside));
           QFile blocker(settingsFolder);
           ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         }
         app.settings().setValue(QStringLiteral("bubbleNoticeProbe"),
                                 QDateTime::currentMSecsSinceEpoch());
         settle();
       },
       QStringLiteral("设置无法保存：")},
      {"the account's file that cannot be written (WriteFailureNotices)", true,
       [&] {
         // A file where the configuration folder was: config.json cannot be replaced.
         const QString folder = QFileInfo(ConfigManager::configFileURL()).absolutePath();
         if (!QFileInfo(folder).isFile()) {
           QDir(folder).removeRecursively();
           QFile blocker(folder);
           ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
         }
         app.config().save();
         settle();
       },
       QStringLiteral("设置无法保存：")},
      {"the session cache's failed write (WriteFailureNotices)", true,
       [&] {
         Q_EMIT app.chatEngine().cacheWriteFailed(
             QStringLiteral("~/.local/share/Velto/sessionMessages"), QStringLiteral("磁盘已满"));
       },
       QStringLiteral("会话记录无法缓存：磁盘已满（~/.local/share/Velto/sessionMessages）")},
      {"the engine's warning: a model fallback in a turn's stream", true,
       [&] {
         ++turns;
         ComposerModel& composer = app.features().composer();
         composer.setInputText(QStringLiteral("你好"));
         composer.submitInput();
         ASSERT_TRUE(
             waitUntil([&] { return chatRequests() == turns && !app.chatEngine().isPending(); },
                       std::chrono::seconds(10)));
         settle();
       },
       QStringLiteral("原模型已不可用，已切回默认模型")},
      {"the engine's warning: a reply cut at its cap", true,
       [&] {
         app.chatEngine().appState()->warn(QStringLiteral("回复过长，已截断"),
                                           ChatEngineTimings::modelFallbackWarningDuration);
       },
       QStringLiteral("回复过长，已截断")},
      {"the client's re-authorisation given up", true,
       [&] {
         app.client().reauthGaveUp();
         settle();
       },
       QStringLiteral("登录授权多次仍未生效，相关操作已失败，请退出后重新登录")},
      {"a port of the sessions' toasts: a project in a refused folder", true,
       [&] { app.containers().createProject(QStringLiteral("系统"), QStringLiteral("/etc")); },
       app.sessionFolders().localFolders().pickVerdict(QStringLiteral("/etc")).reason},
      {"the web pages' toasts", true,
       [&] {
         app.features().webPageNeighbours()->appState->showBubble(
             QStringLiteral("这个文件打不开（地址不对）"), BubbleColor::error, 3);
       },
       QStringLiteral("这个文件打不开（地址不对）")},
      {"the UI kit's toasts: an image not saved", true,
       [&] {
         ImageExportCodec::reportFailure(QStringLiteral("磁盘已满"),
                                         QStringLiteral("https://h/a.png"));
       },
       QStringLiteral("图片没保存：磁盘已满")},
      {"the app state's own, on two lines", true,
       [&] { app.state().openFilePreview(temporaryHome() + QStringLiteral("/不在了.docx")); },
       QStringLiteral("文件打不开：已被移动或删除 不在了.docx")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.caller);
    ASSERT_FALSE(row.line.isEmpty());
    app.state().setIsAuthenticated(row.signedIn);
    settle();
    row.say();
    if (!waitUntil([&] { return linesSaying(view, row.line).size() == 1; })) {
      ADD_FAILURE() << "the window shows " << linesSaying(view, row.line).size() << " lines of it";
      continue;
    }
    QLabel* line = linesSaying(view, row.line).constFirst();
    EXPECT_FALSE(line->text().contains(QLatin1Char('\n'))) << "one line";
    if (row.signedIn && view.splitView()) {
      const QWidget* card = line->parentWidget();
      EXPECT_FALSE(QRect(card->mapTo(&view, QPoint()), card->size())
                       .intersects(QRect(view.splitView()->mapTo(&view, QPoint()),
                                         view.splitView()->size())))
          << "the line lies in the strip, under the working layout";
    }

    row.say();
    settle();
    EXPECT_EQ(linesSaying(view, row.line).size(), 1) << "the same notice again is not stacked";

    QTest::mouseClick(dismissOf(linesSaying(view, row.line).constFirst()), Qt::LeftButton);
    settle();
    EXPECT_TRUE(linesSaying(view, row.line).isEmpty()) << "知道了 puts it away";
  }

  // The mascot's own words stay on its bubble; two notices at once take a line each.
  app.state().showMascotBubble(QStringLiteral("你好 👋"), BubbleColor::success, 3);
  app.state().showBubble(QStringLiteral("回复过长，已截断"), BubbleColor::warning, 4);
  app.state().showBubble(QStringLiteral("设置无法保存：磁盘已满（~/.config/Velto）"),
                         BubbleColor::error, 6);
  settle();
  EXPECT_TRUE(linesSaying(view, QStringLiteral("你好")).isEmpty());
  EXPECT_EQ(linesSaying(view, QStringLiteral("回复过长，已截断")).size(), 1);
  EXPECT_EQ(linesSaying(view, QStringLiteral("设置无法保存")).size(), 1);
  for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
    app.theme().setThemeMode(mode);
    QApplication::processEvents();
    EXPECT_TRUE(saveScreenshot(window->grab().toImage(), mode == ThemeMode::light
                                                             ? "bubble-notices-light.png"
                                                             : "bubble-notices-dark.png"));
  }
  app.theme().setThemeMode(ThemeMode::light);
}

// With a tray the app runs on behind its icon once its window is closed, and the next opening
// makes a new window. A notice left unread on the closed window's strip, and one said while no
// window was open (after its bubble's own time, as a minute's write failure is), are the new
// window's lines; one put away stays away.
TEST_F(BubbleNoticeStripTest, NoticesLeftOnAClosedWindowOrSaidWhileItWasClosedShowInTheNextOne) {
  AppServices& app = wiredServices();
  const auto openWindow = [&]() -> MainWindowView* {
    app.windows().openMainWindow();
    auto* window = qobject_cast<MainWindow*>(app.windows().mainWindow());
    if (!window) return nullptr;
    window->resize(1280, 800);
    window->show();
    settle();
    return &window->view();
  };
  const auto closeWindow = [&] {
    const QPointer<QWidget> window = app.windows().mainWindow();
    if (window) window->close();
    return waitUntil([&] { return window.isNull(); });
  };
  const QString unread = QStringLiteral("设置无法保存：磁盘已满（~/.config/Velto）");
  const QString whileClosed = QStringLiteral("会话记录无法缓存：磁盘已满（~/.local/share/Velto）");
  const QString putAway = QStringLiteral("回复过长，已截断");

  MainWindowView* view = openWindow();
  ASSERT_TRUE(view);
  app.state().showBubble(unread, BubbleColor::error, 6);
  app.state().showBubble(putAway, BubbleColor::warning, 4);
  settle();
  ASSERT_EQ(linesSaying(*view, unread).size(), 1);
  ASSERT_EQ(linesSaying(*view, putAway).size(), 1);
  QTest::mouseClick(dismissOf(linesSaying(*view, putAway).constFirst()), Qt::LeftButton);
  settle();
  ASSERT_TRUE(linesSaying(*view, putAway).isEmpty());

  ASSERT_TRUE(closeWindow());
  app.state().showBubble(whileClosed, BubbleColor::error, 6);
  // Its bubble's time passes before the window is opened again.
  app.state().setShowBubble(false);
  settle();

  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening == 0 ? "opened again" : "and once more");
    view = openWindow();
    ASSERT_TRUE(view);
    EXPECT_EQ(linesSaying(*view, unread).size(), 1) << "the closed window's unread notice";
    EXPECT_EQ(linesSaying(*view, whileClosed).size(), 1) << "said while no window was open";
    EXPECT_TRUE(linesSaying(*view, putAway).isEmpty()) << "put away stays away";
    ASSERT_TRUE(closeWindow());
  }
}

}  // namespace
