// A conversation's folder comes from the service's session row. Opening a conversation whose
// folder this computer never bound sends nothing of it: no criteria extraction, no watcher, no
// folder for the agent, nothing made in it; a yes to the one question, and the criteria work as
// before. The system folders and the credential folders are never asked about.
#include "AppServicesTestBed.h"

#include "agent/server/NativeActionDispatcher.h"
#include "app/FeatureServices.h"
#include "app/ProjectViewParts.h"
#include "app/wiring/Workspace.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "platform/Paths.h"
#include "web/WebChatNeighbours.h"
#include "workspace/projects/CriteriaAutoExtract.h"

#include "support/Screenshots.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>

namespace {

const QString kExtract = QStringLiteral("/api/native/criteria/extract");

class SessionFolderWiringTest : public AppServicesTestBed {
 protected:
  void SetUp() override {
    AppServicesTestBed::SetUp();
    // Whatever another test of this program recorded is not this computer's for this one.
    QFile::remove(Paths::appSupportDirectory() + "/bound_folders.json");
    home = QFileInfo(QDir::homePath()).canonicalFilePath();
    write("Desktop/passwords.txt", "SECRET-passwords");
    write("Documents/contract.md", "SECRET-contract");
    write(".ssh/notes.md", "SECRET-ssh-notes");
    QJsonArray rows;
    for (const auto& [id, folder] :
         {std::pair{"s-home", "~"}, std::pair{"s-tmp", "/tmp"}, std::pair{"s-ssh", "~/.ssh"}})
      rows.append(QJsonObject{{"id", id},
                              {"title", id},
                              {"folder_path", folder},
                              {"updated_at", "2026-12-01T00:00:00Z"},
                              {"created_at", "2026-12-01T00:00:00Z"}});
    fake.on("GET", "/api/native/sessions", FakeReply::json(QJsonObject{{"sessions", rows}}));
    fake.on("POST", kExtract, FakeReply::json(QJsonObject{{"criteria", QJsonArray{}}}));
  }

  // The test program's HOME is shared by its tests: nothing of this one stays.
  void TearDown() override {
    services.reset();
    QFile::remove(Paths::appSupportDirectory() + "/bound_folders.json");
    for (const char* left : {"Desktop", "Documents", ".ssh/notes.md", ".velto/criteria_state.json",
                             ".velto/criteria.md"}) {
      const QString path = home + QLatin1Char('/') + QString::fromLatin1(left);
      if (QFileInfo(path).isDir())
        QDir(path).removeRecursively();
      else
        QFile::remove(path);
    }
  }

  void write(const QString& relative, const QByteArray& text) {
    const QString path = home + QLatin1Char('/') + relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }

  // Signed in with the list loaded; the questions answered by `yes`, or by the app's own sheet.
  AppServices& signedIn(bool appsOwnQuestion = false) {
    AppServices& app = wiredServices();
    app.config().setDeviceId(QStringLiteral("device-1"));
    app.config().setUserUnionId(QStringLiteral("user-1"));
    if (!appsOwnQuestion)
      app.confirmAsker() = [this](const Confirmation& question, std::function<void(bool)> answer) {
        questions << question.text;
        answer(yes);
      };
    app.conversations().loadConversations();
    EXPECT_TRUE(waitUntil([&] { return app.conversations().conversations().size() == 3; }));
    return app;
  }

  void open(AppServices& app, const QString& id) {
    for (const Conversation& conversation : app.conversations().conversations())
      if (conversation.id == id) return app.conversations().switchConversation(conversation);
    ADD_FAILURE() << "not listed: " << id.toStdString();
  }

  // Every criteria decision asked for so far has been made, and its request sent.
  void settleCriteria(AppServices& app) {
    bool settled = false;
    app.features().projectViews().criteria->afterPending([&] { settled = true; });
    ASSERT_TRUE(waitUntil([&] { return settled; }));
  }

  QList<RecordedRequest> extracts() const {
    QList<RecordedRequest> found;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == kExtract) found.append(request);
    return found;
  }

  QString home;
  QStringList questions;
  bool yes = false;
};

TEST_F(SessionFolderWiringTest, AFolderTheServiceNamesSendsNothingUntilTheUserAllowsIt) {
  const bool tmpHadVelto = QFileInfo::exists(QStringLiteral("/tmp/.velto"));
  AppServices& app = signedIn();

  for (const char* id : {"s-home", "s-tmp", "s-ssh"}) {
    open(app, QString::fromLatin1(id));
    EXPECT_EQ(app.localActions()->authorizedFolder(), std::nullopt) << id;
  }
  settleCriteria(app);
  // Only the home folder is asked about: /tmp and ~/.ssh are never a session's folder.
  EXPECT_EQ(questions, QStringList{"云端要求这个会话使用你的主目录，是否允许？"});
  EXPECT_TRUE(extracts().isEmpty());
  for (const RecordedRequest& request : fake.requests()) {
    for (const QByteArray& leaked :
         {QByteArray("SECRET-"), QByteArray("passwords.txt"), QByteArray("notes.md")})
      EXPECT_FALSE(request.body.contains(leaked)) << request.path.toStdString();
  }
  EXPECT_FALSE(QFileInfo::exists(home + "/.ssh/.velto"));
  EXPECT_FALSE(QFileInfo::exists(home + "/.velto/criteria_state.json"));
  EXPECT_EQ(QFileInfo::exists(QStringLiteral("/tmp/.velto")), tmpHadVelto);

  // The no holds: opened again, the conversation asks nothing and stays without its folder.
  yes = true;
  open(app, QStringLiteral("s-home"));
  settleCriteria(app);
  EXPECT_EQ(questions.size(), 1);
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::nullopt);
  EXPECT_TRUE(extracts().isEmpty());

  // Another account of this login is asked for itself; its yes is recorded and handed to the
  // agent, and the criteria read the folder as before.
  app.config().setUserUnionId(QStringLiteral("user-2"));
  open(app, QStringLiteral("s-home"));
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::optional<QString>(QStringLiteral("~")));
  ASSERT_TRUE(waitUntil([&] { return !extracts().isEmpty(); }));
  const QByteArray sent = extracts().constFirst().body;
  EXPECT_TRUE(sent.contains("SECRET-contract"));
  EXPECT_FALSE(sent.contains("SECRET-ssh-notes"));
  EXPECT_TRUE(app.sessionFolders().localFolders().usable(home));

  // The next launch remembers the answer.
  questions.clear();
  services.reset();
  AppServices& again = signedIn();
  again.config().setUserUnionId(QStringLiteral("user-2"));
  open(again, QStringLiteral("s-home"));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(again.localActions()->authorizedFolder(), std::optional<QString>(QStringLiteral("~")));
}

// A yes belongs to the account and team that gave it: another account signed in on this login
// is asked again, and until its answer the agent's calls get no folder.
TEST_F(SessionFolderWiringTest, AFolderAllowedUnderOneAccountIsAskedAgainUnderAnother) {
  yes = true;
  AppServices& app = signedIn();
  open(app, QStringLiteral("s-home"));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::optional<QString>(QStringLiteral("~")));
  EXPECT_EQ(app.chatEngine().sessions()->folderRefusal(QStringLiteral("~")), std::nullopt);

  // Signed out, then in as B: B's service names the same folder.
  app.config().setUserUnionId(std::nullopt);
  app.config().setUserUnionId(QStringLiteral("user-b"));
  yes = false;
  bool asked = false;
  app.confirmAsker() = [&](const Confirmation& question, std::function<void(bool)> answer) {
    questions << question.text;
    asked = true;
    // B's calls get no folder while the question is open.
    EXPECT_TRUE(app.chatEngine().sessions()->folderRefusal(QStringLiteral("~")).has_value());
    EXPECT_EQ(app.chatEngine().sessions()->localBinding(QStringLiteral("s-home"))->folderPath,
              std::nullopt);
    answer(false);
  };
  open(app, QStringLiteral("s-home"));
  EXPECT_TRUE(asked);
  EXPECT_EQ(questions.size(), 2);
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::nullopt);
  EXPECT_TRUE(app.chatEngine().sessions()->folderRefusal(QStringLiteral("~")).has_value());
  // A's yes is still A's.
  app.config().setUserUnionId(QStringLiteral("user-1"));
  EXPECT_EQ(app.chatEngine().sessions()->folderRefusal(QStringLiteral("~")), std::nullopt);
}

// The web chat's session takes a folder only when it was picked or allowed on this computer.
TEST_F(SessionFolderWiringTest, TheWebChatsSessionTakesOnlyAFolderBoundHere) {
  AppServices& app = signedIn();
  WebChatSessions& sessions = *app.features().webChatNeighbours()->sessions;
  const QString picked = home + "/Documents";
  EXPECT_EQ(sessions.adoptSession("web-1", picked, std::nullopt), std::nullopt);
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::nullopt);
  ASSERT_TRUE(app.sessionFolders().localFolders().remember(picked));
  EXPECT_EQ(sessions.adoptSession("web-2", picked, std::nullopt), std::optional(picked));
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::optional(picked));
}

// The question is the app's own sheet, in the system's words; its "允许" hands the folder over.
TEST_F(SessionFolderWiringTest, TheQuestionIsTheAppsSheetAndItsYesHandsTheFolderOver) {
  AppServices& app = signedIn(true);
  open(app, QStringLiteral("s-home"));
  KitConfirmSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* window : QApplication::topLevelWidgets())
      if (!sheet) sheet = window->findChild<KitConfirmSheet*>(QStringLiteral("ConfirmationSheet"));
    return sheet != nullptr;
  }));
  EXPECT_EQ(sheet->accessibleName(), "使用本机文件夹");
  EXPECT_EQ(sheet->accessibleDescription(), "云端要求这个会话使用你的主目录，是否允许？\n" + home);
  // The path stands alone on one fixed-width line of its own.
  const auto* detail = sheet->findChild<QLabel*>(QStringLiteral("ConfirmationDetail"));
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->text(), home);
  EXPECT_FALSE(detail->wordWrap());
  EXPECT_EQ(detail->font().styleHint(), QFont::Monospace);
  EXPECT_EQ(sheet->confirmButton()->text(), "允许");
  EXPECT_EQ(sheet->cancelButton()->text(), "不允许");
  EXPECT_TRUE(saveScreenshot(sheet->window()->grab().toImage(), "session-folder-question.png"));
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::nullopt);
  sheet->confirmButton()->click();
  ASSERT_TRUE(waitUntil([&] { return app.localActions()->authorizedFolder().has_value(); }));
  EXPECT_EQ(app.localActions()->authorizedFolder(), std::optional<QString>(QStringLiteral("~")));
}

}  // namespace
