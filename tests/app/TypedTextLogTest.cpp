// What the user types never reaches a log: a marker of its own typed into each field that takes
// the user's words, through the signed-in window's widgets against the fake service, then looked
// for in every file of the log folder, in the lines the logger uploaded and in the support
// bundle.
#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "chat/composer/ChatComposerView.h"
#include "chat/composer/ComposerSkills.h"
#include "chat/composer/ComposerToolRow.h"
#include "chat/composer/PasteAwareTextView.h"
#include "chat/composer/SkillParamPanelView.h"
#include "chat/composer/SkillPickerView.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/ChatMessage.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/Conversation.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/SupportBundle.h"
#include "diagnostics/ZipArchive.h"
#include "features/accesskeys/CliKeySheets.h"
#include "features/clouddocs/KnowledgeCenterView.h"
#include "features/clouddocs/KnowledgeQAView.h"
#include "features/clouddocs/KnowledgeService.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"
#include "ui/KitTextField.h"
#include "ui/ThemeManager.h"

#include <QDirIterator>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <atomic>
#include <memory>

namespace {

using TypedTextLogTest = AppServicesTestBed;

// A marker of its own for each field, with Chinese in it as the user types it.
QString marker(const char* field) {
  return QStringLiteral("ZQXMARK-%1-我的私密话").arg(QLatin1String(field));
}

// Types `text` into `field` in place of what it held: ASCII as keys, the rest committed by an
// input method, as a Chinese input method hands it over.
void typeInto(QWidget* field, const QString& text) {
  field->setFocus();
  if (auto* line = qobject_cast<QLineEdit*>(field)) line->selectAll();
  if (auto* plain = qobject_cast<QPlainTextEdit*>(field)) plain->selectAll();
  if (auto* rich = qobject_cast<QTextEdit*>(field)) rich->selectAll();
  QTest::keyClick(field, Qt::Key_Delete);
  qsizetype i = 0;
  while (i < text.size()) {
    qsizetype end = i;
    const bool ascii = text[i].unicode() < 0x80;
    while (end < text.size() && (text[end].unicode() < 0x80) == ascii) ++end;
    const QString run = text.mid(i, end - i);
    if (ascii) {
      QTest::keyClicks(field, run);
    } else {
      QInputMethodEvent commit;
      commit.setCommitString(run);
      QApplication::sendEvent(field, &commit);
    }
    i = end;
  }
}

// Every file below the log folder, and the crash logs.
QByteArray everyLogFile() {
  QByteArray all;
  for (const QString& folder :
       {Paths::logDirectory(), Paths::appSupportDirectory() + QStringLiteral("/crashes")}) {
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
      QFile file(files.next());
      if (file.open(QIODevice::ReadOnly)) all += file.readAll() + '\n';
    }
  }
  return all;
}

// The lines of `text` that hold `part`, for a failure's message.
std::string linesWith(const QByteArray& text, const QByteArray& part) {
  QByteArrayList found;
  for (const QByteArray& line : text.split('\n'))
    if (line.contains(part)) found.append(line);
  return found.join('\n').toStdString();
}

// Every member the support bundle packs, as read from the archive at `archive`.
QByteArray everyMember(const QString& archive) {
  QByteArray all;
  for (const char* member :
       {"app.log", "de-dirod.log", "recent-incidents.json", "startup-state.json",
        "update-state.json", "manifest.json", "sanitized-config.json", "permissions-state.json"}) {
    ZipArchive::stream(archive, QLatin1String(member), 16 << 20, std::chrono::seconds(10),
                       [&all](const QByteArray& chunk) {
                         all += chunk;
                         return true;
                       });
  }
  return all;
}

// The fields covered: the chat composer (a sent turn and the "@" search of persona documents),
// the skill picker's search, the skill form, the sidebar's conversation search and its rename
// (then opening the renamed conversation), a new project's name, an access key's name when made
// and when renamed, and the knowledge centre's question.
TEST_F(TypedTextLogTest, NothingTypedInAnyFieldReachesALogTheUploadOrTheBundle) {
  credentials.insert(QStringLiteral("velto.device_token"), QStringLiteral("token-t"));
  AppServices& app = wiredServices();
  app.config().setDeviceId(QStringLiteral("device-t"));
  app.config().setUserUnionId(QStringLiteral("on_t"));
  app.config().setTenantCode(QStringLiteral("tenant-t"));
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  // The lines the logger uploads are kept by the fake, to be read too.
  fake.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  fake.on("POST", "/api/native/sessions",
          FakeReply::json(QJsonObject{{"id", "new-t"},
                                      {"title", "新对话"},
                                      {"updated_at", "2024-05-01T00:00:00Z"},
                                      {"created_at", "2024-05-01T00:00:00Z"}}));
  fake.on("PATCH", "/api/native/sessions/*", FakeReply::json(QJsonObject{{"ok", true}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好"}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-t"}}}));
  fake.on("GET", "/client/scene-hall/catalog",
          FakeReply::envelope(
              QJsonObject{{"items", QJsonArray{QJsonObject{{"id", "w"}, {"name", "周报助手"}}}}}));
  app.state().setIsAuthenticated(true);

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  auto* column = window.findChild<ChatColumnView*>();
  ASSERT_NE(column, nullptr);
  PasteAwareTextView* editor = column->composer()->editor();
  // Whether a request to the service carried `text`: the field took it in.
  const auto reached = [&](const QString& text) {
    for (const RecordedRequest& request : fake.requests())
      if ((QByteArray::fromPercentEncoding(request.target) + request.body).contains(text.toUtf8()))
        return true;
    return false;
  };
  const auto requestsTo = [&](const QString& path) {
    int count = 0;
    for (const RecordedRequest& request : fake.requests())
      if (request.path == path) ++count;
    return count;
  };

  // The skill picker's search, the "@" search of persona documents, then a turn.
  app.features().composerSkills().openPicker();
  SkillPickerView* picker = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    auto* tools = column->findChild<ComposerToolRow*>();
    return tools && (picker = tools->skillPicker()) && picker->isVisible();
  }));
  typeInto(picker->searchField(), marker("skill-search"));
  ASSERT_TRUE(waitUntil([&] { return reached(marker("skill-search")); }));
  app.features().composerSkills().closePicker();
  typeInto(editor, QStringLiteral("@") + marker("persona-search"));
  ASSERT_TRUE(waitUntil([&] { return reached(marker("persona-search")); }));
  typeInto(editor, marker("composer"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/native/chat/events") == 1; }));
  const auto replied = [&] {
    const QList<ChatMessage> messages = app.chatEngine().messages();
    return !messages.isEmpty() && messages.constLast().role == ChatMessage::Role::assistant &&
           !messages.constLast().isStreaming;
  };
  ASSERT_TRUE(waitUntil(replied));

  // The skill form's text, sent with the next turn.
  ForcedSkill skill;
  skill.id = QStringLiteral("weekly");
  skill.params = {SceneParam{.key = QStringLiteral("topic"), .control = QStringLiteral("text")}};
  app.state().setPendingForcedSkill(skill);
  SkillParamPanelView* panel = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    panel = column->findChild<SkillParamPanelView*>();
    return panel && panel->isVisible() && !panel->findChildren<QLineEdit*>().isEmpty();
  }));
  typeInto(panel->findChildren<QLineEdit*>().constFirst(), marker("skill-form"));
  ASSERT_EQ(app.features().skillForm().values().value("topic"), QStringList{marker("skill-form")});
  typeInto(editor, QStringLiteral("写周报"));
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/native/chat/events") == 2; }))
      << editor->toPlainText().toStdString();

  // The sidebar: a search, and a conversation renamed in place and opened.
  auto* sidebar = window.view().splitView()->findChild<SidebarView*>(QStringLiteral("SidebarView"));
  ASSERT_NE(sidebar, nullptr);
  // The conversation the turn above made, as its row lists it.
  ConversationRow* row = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (ConversationRow* shown : sidebar->findChildren<ConversationRow*>())
      if (shown->conversation().id == QLatin1String("new-t")) row = shown;
    return row != nullptr;
  }));
  const Conversation listed = row->conversation();
  row->beginRename();
  typeInto(row->renameField(), marker("rename"));
  QTest::keyClick(row->renameField(), Qt::Key_Return);
  const auto renamedTitle = [&] {
    for (const Conversation& conversation : app.conversations().conversations())
      if (conversation.id == listed.id) return conversation.title;
    return QString();
  };
  ASSERT_TRUE(waitUntil([&] { return renamedTitle() == marker("rename"); }));
  for (const Conversation& conversation : app.conversations().conversations())
    if (conversation.id == listed.id) app.conversations().switchConversation(conversation);
  if (!sidebar->showSearch()) sidebar->toggleSearch();
  typeInto(sidebar->searchField(), marker("conversation-search"));
  ASSERT_EQ(sidebar->searchField()->text(), marker("conversation-search"));

  // A new project's name, over a folder of the user's.
  QTemporaryDir scratch(QDir::homePath() + QStringLiteral("/typed-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  const QString projectFolder = scratch.filePath(QStringLiteral("project"));
  ASSERT_TRUE(QDir().mkpath(projectFolder));
  {
    NewProjectSheet sheet(app.containers(), app.theme(),
                          [&](const QString& name, const QString& folder) {
                            app.containers().createProject(name, folder, {});
                          });
    sheet.setFolderChooser(
        [&](bool, const QString&) { return std::optional<QString>(projectFolder); });
    sheet.chooseFolder();
    sheet.show();
    typeInto(sheet.nameField(), marker("project"));
    sheet.create();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/native/containers") > 0; }));
  }

  // An access key's name as it is made, and as it is renamed.
  {
    CliKeyCreateSheet create(app.features().cliKeys(), app.theme(), QStringLiteral("Studio"),
                             &window);
    create.show();
    typeInto(create.labelField()->lineEdit(), marker("key-name"));
    create.create();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/cli/keys") > 0; }));
    CliAccessKey key;
    key.id = 7;
    key.keyPrefix = QStringLiteral("vk_7");
    key.label = QStringLiteral("Claude Code");
    CliKeyRenameSheet rename(key, app.features().cliKeys(), app.theme(), &window);
    rename.show();
    typeInto(rename.labelField()->lineEdit(), marker("key-rename"));
    rename.submit();
    ASSERT_TRUE(waitUntil([&] { return requestsTo("/api/cli/keys/7/label") > 0; }));
  }

  // The knowledge centre's question.
  fake.on("GET", "/api/native/knowledge/sessions",
          FakeReply::json(QJsonObject{{"data", QJsonObject{{"session_id", "ks-t"}}}}));
  fake.on("GET", "/api/native/knowledge/sessions/ks-t/messages",
          FakeReply::json(QJsonObject{{"data", QJsonArray{}}}));
  {
    KnowledgeCenterView page(app.features().knowledge(), app.theme(), {});
    page.resize(1000, 640);
    page.show();
    KnowledgeQAView& knowledge = *page.conversation();
    ASSERT_TRUE(
        waitUntil([&] { return app.features().knowledge().currentSessionId().has_value(); }));
    typeInto(knowledge.questionField(), marker("knowledge"));
    knowledge.submit();
    ASSERT_TRUE(waitUntil([&] { return reached(marker("knowledge")); }));
  }

  // The logger's lines as it wrote them, as it sent them, and as the support bundle packs them.
  QCoreApplication::processEvents();
  const QByteArray files = everyLogFile();
  const QString bundlePath = scratch.filePath(QStringLiteral("bundle.zip"));
  SupportBundle bundle(SupportBundle::Environment{
      .context = DiagnosticContextService::shared(),
      .logFolder = Paths::logDirectory(),
      .desktopFolder = [] { return QDir::homePath(); },
  });
  const auto outcome = awaitCompletion<SupportBundle::Outcome>(
      [&](auto done) { bundle.makeBundle(bundlePath, done); }, std::chrono::seconds(20));
  ASSERT_TRUE(outcome && outcome->ok());
  const QByteArray packed = everyMember(bundlePath);
  // A cycle of the upload sends what the queue holds now.
  auto cycled = std::make_shared<std::atomic<bool>>(false);
  app.logger().uploadPending([cycled] { *cycled = true; });
  ASSERT_TRUE(waitUntil([&] { return cycled->load(); }, std::chrono::seconds(20)));
  QByteArray uploaded;
  for (const RecordedRequest& request : fake.requestsFor(QStringLiteral("client_log")))
    uploaded += request.body;
  ASSERT_FALSE(uploaded.isEmpty());
  for (const char* sent :
       {"composer", "skill-form", "rename", "project", "key-name", "key-rename", "knowledge"})
    ASSERT_TRUE(reached(marker(sent))) << sent << " never left its field";
  ASSERT_FALSE(files.isEmpty());
  ASSERT_FALSE(packed.isEmpty());
  for (const char* field :
       {"skill-search", "persona-search", "composer", "skill-form", "rename", "conversation-search",
        "project", "key-name", "key-rename", "knowledge"}) {
    const QByteArray typed = QStringLiteral("ZQXMARK-%1").arg(QLatin1String(field)).toUtf8();
    EXPECT_FALSE(files.contains(typed)) << field << " in a log file: " << linesWith(files, typed);
    EXPECT_FALSE(uploaded.contains(typed)) << field << " in an uploaded line";
    EXPECT_FALSE(packed.contains(typed)) << field << " in the support bundle";
  }
  EXPECT_FALSE(files.contains("我的私密话"));
  EXPECT_FALSE(uploaded.contains("我的私密话"));
}

}  // namespace
