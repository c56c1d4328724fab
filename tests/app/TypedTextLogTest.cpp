// What the user types never reaches a log: a marker of its own typed into each field that takes
// the user's words, through the signed-in window's widgets against the fake service, then looked
// for in every file of the log folder, in the lines the logger uploaded and in the support
// bundle.
#include "AppServicesTestBed.h"

#include "account/LoginView.h"
#include "account/SendCodeButton.h"
#include "account/TenantPickerPresenter.h"
#include "account/TenantPickerSheet.h"
#include "app/AppDelegate.h"
#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/MainWindow.h"
#include "app/MainWindowView.h"
#include "app/MenuBarManager.h"
#include "app/wiring/Features.h"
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
#include "chat/ui/MenuBarChatWindow.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/DiagnosticContextService.h"
#include "diagnostics/SupportBundle.h"
#include "diagnostics/ZipArchive.h"
#include "features/accesskeys/CliKeySheets.h"
#include "features/clouddocs/KnowledgeCenterView.h"
#include "features/clouddocs/KnowledgeQAView.h"
#include "features/clouddocs/KnowledgeService.h"
#include "features/dataanalysis/DAChatView.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "features/dataanalysis/DataAnalysisCenterView.h"
#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpenseChatView.h"
#include "features/pattern/PatternCenterView.h"
#include "features/pattern/PatternCenterViewModel.h"
#include "features/pattern/PatternFormColumn.h"
#include "features/preview/LocalHTMLView.h"
#include "features/travel/TravelChatView.h"
#include "features/travel/TravelService.h"
#include "office/blueprints/BlueprintChatView.h"
#include "office/centre/OfficeCenterView.h"
#include "office/centre/PPTChatView.h"
#include "office/presentation/PPTService.h"
#include "platform/Paths.h"
#include "platform/SettingsStore.h"
#include "sidebar/ConversationRow.h"
#include "sidebar/NewProjectSheet.h"
#include "sidebar/ProjectRow.h"
#include "sidebar/SidebarView.h"
#include "state/AppState.h"
#include "state/H5PreviewInfo.h"
#include "support/AwaitCompletion.h"
#include "support/TestEnvironment.h"
#include "ui/KitButton.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitTextField.h"
#include "ui/ThemeManager.h"
#include "web/host/PanelOwner.h"
#include "web/host/WebView.h"
#include "web/sidepanel/SidePanelStore.h"
#include "workspace/skills/CatalogTab.h"
#include "workspace/skills/CustomSkillForm.h"
#include "workspace/skills/CustomSkillsTab.h"
#include "workspace/skills/SkillChatCreator.h"
#include "workspace/skills/SkillStoreView.h"
#include "workspace/skills/SkillsFolder.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string_view>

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

// What the logger wrote, sent and packed: every file of the log folder, the lines a cycle of
// the upload sent to the fake, and the members of a support bundle made into `folder`.
struct LoggedLines {
  QByteArray files;
  QByteArray uploaded;
  QByteArray packed;
};

void readEveryLog(AppServices& app, FakeService& fake, const QString& folder, LoggedLines* out) {
  QCoreApplication::processEvents();
  out->files = everyLogFile();
  const QString bundlePath = folder + QStringLiteral("/bundle.zip");
  SupportBundle bundle(SupportBundle::Environment{
      .context = DiagnosticContextService::shared(),
      .logFolder = Paths::logDirectory(),
      .desktopFolder = [] { return QDir::homePath(); },
  });
  const auto outcome = awaitCompletion<SupportBundle::Outcome>(
      [&](auto done) { bundle.makeBundle(bundlePath, done); }, std::chrono::seconds(20));
  ASSERT_TRUE(outcome && outcome->ok());
  out->packed = everyMember(bundlePath);
  // A cycle of the upload sends what the queue holds now.
  auto cycled = std::make_shared<std::atomic<bool>>(false);
  app.logger().uploadPending([cycled] { *cycled = true; });
  ASSERT_TRUE(waitUntil([&] { return cycled->load(); }, std::chrono::seconds(20)));
  for (const RecordedRequest& request : fake.requestsFor(QStringLiteral("client_log")))
    out->uploaded += request.body;
  ASSERT_FALSE(out->files.isEmpty());
  ASSERT_FALSE(out->uploaded.isEmpty());
  ASSERT_FALSE(out->packed.isEmpty());
}

// Whether `text` holds `part`; a part of digits only counts where no digit stands beside it, so
// a phone number or a code is not found inside a longer number (a time in milliseconds).
bool holds(const QByteArray& text, const QByteArray& part) {
  const bool digits =
      std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  for (qsizetype at = text.indexOf(part); at >= 0; at = text.indexOf(part, at + 1)) {
    if (!digits) return true;
    const auto digitAt = [&text](qsizetype i) {
      return i >= 0 && i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    if (!digitAt(at - 1) && !digitAt(at + part.size())) return true;
  }
  return false;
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
  LoggedLines logged;
  ASSERT_NO_FATAL_FAILURE(readEveryLog(app, fake, scratch.path(), &logged));
  const QByteArray& files = logged.files;
  const QByteArray& uploaded = logged.uploaded;
  const QByteArray& packed = logged.packed;
  for (const char* sent :
       {"composer", "skill-form", "rename", "project", "key-name", "key-rename", "knowledge"})
    ASSERT_TRUE(reached(marker(sent))) << sent << " never left its field";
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

// One field of the table: its marker's name and how a user fills it; `type` types the marker
// through the field's widget and makes sure the field took it in (it reached the service, or the
// field's page holds it).
struct TypedField {
  const char* name;
  std::function<void(const QString& typed)> type;
};

// The visible widget of that kind in any window, once there is one.
template <typename Widget>
Widget* shownWidget() {
  Widget* found = nullptr;
  waitUntil([&] {
    for (QWidget* top : QApplication::topLevelWidgets())
      for (Widget* widget : top->findChildren<Widget*>())
        if (widget->isVisible()) found = widget;
    return found != nullptr;
  });
  return found;
}

// The other fields a user types in, one row each, through the window and the pages it opens: the
// login's phone number and code (that row types those in place of its marker), the project
// rename sheet, the custom skill form, the skill creator's chat, the skill store's search, the
// menu-bar chat, the chat boxes of the office tools (presentation, travel, expense, blueprint) and
// of the data-analysis centre, the pattern form's profile name, a persona's name typed in a
// page of the side panel, the names of a picture and a page the preview shows, and what a
// velto:// link carries (a chat's text, an export's name). The account's display name and its teams' names, which the service
// hands back from the user's own words, are looked for too.
TEST_F(TypedTextLogTest, NothingTypedInTheOtherFieldsReachesALogTheUploadOrTheBundle) {
  AppServices& app = wiredServices();
  app.settings().setValue(MainWindowView::nativeChatFallbackKey, true);
  fake.onAction(QStringLiteral("client_log"), FakeReply::envelope());
  const QString displayName = marker("display-name");
  const QString teamA = marker("team-a");
  const QString teamB = marker("team-b");
  fake.onAction("phone_send_code", FakeReply::envelope());
  fake.onAction("phone_verify_login", FakeReply::envelope(QJsonObject{{"device_id", "dev-t"},
                                                                      {"device_token", "tok-t"},
                                                                      {"user_union_id", "on_t"},
                                                                      {"user_name", displayName}}));
  fake.onAction("tenant_list",
                FakeReply::envelope(QJsonObject{
                    {"tenants",
                     QJsonArray{QJsonObject{{"tenant_code", "team-a"}, {"tenant_name", teamA}},
                                QJsonObject{{"tenant_code", "team-b"}, {"tenant_name", teamB}}}}}));
  fake.onAction("tenant_info", FakeReply::envelope(QJsonObject{{"tenant_name", teamB}}));
  fake.on("POST", "/api/user/memory/get", FakeReply::envelope(QJsonObject()));
  fake.on("POST", "/api/native/chat/events",
          FakeReply::events({QJsonObject{{"type", "chunk"}, {"content", "好"}},
                             QJsonObject{{"type", "done"}, {"msg_id", "srv-t"}}}));

  MainWindow window(app, app.updates(), true);
  window.resize(1280, 800);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto reached = [&](const QString& text) {
    for (const RecordedRequest& request : fake.requests())
      if ((QByteArray::fromPercentEncoding(request.target) + request.body).contains(text.toUtf8()))
        return true;
    return false;
  };
  QTemporaryDir scratch(QDir::homePath() + QStringLiteral("/typed-XXXXXX"));
  ASSERT_TRUE(scratch.isValid());
  const QString phone = QStringLiteral("19857302461");
  const QString code = QStringLiteral("730264");

  const QList<TypedField> fields = {
      {"login",
       [&](const QString&) {
         LoginView* login = window.view().loginView();
         ASSERT_TRUE(login);
         login->selectTab(LoginView::LoginTab::phone);
         QWidget* panel = login->panel();
         typeInto(panel->findChild<QLineEdit*>(QStringLiteral("phone-field")), phone);
         QTest::mouseClick(panel->findChild<SendCodeButton*>(QStringLiteral("send-code-button")),
                           Qt::LeftButton);
         auto* codeField = panel->findChild<QLineEdit*>(QStringLiteral("code-field"));
         ASSERT_TRUE(waitUntil([&] { return codeField->isEnabled(); }));
         typeInto(codeField, code);
         QTest::keyClick(codeField, Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return app.state().isAuthenticated(); }));
         ASSERT_TRUE(reached(phone) && reached(code));
         // The picker of the user's two teams; the second is chosen.
         ASSERT_TRUE(waitUntil([&] { return window.view().tenantPicker().sheet() != nullptr; }));
         TenantPickerSheet* picker = window.view().tenantPicker().sheet();
         picker->select(QStringLiteral("team-b"));
         picker->confirm();
         ASSERT_TRUE(waitUntil([&] {
           return app.config().tenantCode() == QStringLiteral("team-b") &&
                  !app.state().isSwitchingTenant();
         }));
       }},
      {"project-rename",
       [&](const QString& typed) {
         const QString folder = scratch.filePath(QStringLiteral("project"));
         ASSERT_TRUE(QDir().mkpath(folder));
         fake.on("POST", "/api/native/containers",
                 FakeReply::json(QJsonObject{{"id", "p-t"},
                                             {"type", "project"},
                                             {"name", "季度汇报"},
                                             {"folder_path", folder},
                                             {"updated_at", "2024-05-01T00:00:00Z"},
                                             {"created_at", "2024-05-01T00:00:00Z"}}));
         fake.on("PATCH", "/api/native/containers/p-t", FakeReply::json(QJsonObject{{"ok", true}}));
         app.containers().createProject(QStringLiteral("季度汇报"), folder, {});
         ASSERT_TRUE(waitUntil([&] { return !app.containers().projects().isEmpty(); }));
         // The project's row as a list of projects shows it, in the window.
         auto row =
             std::make_unique<ProjectRow>(app.containers().projects().constFirst(), false,
                                          app.containers(), app.state(), app.theme(), &window);
         row->show();
         row->startRename();
         typeInto(row->renameField(), typed);
         QTest::mouseClick(row->renameSaveButton(), Qt::LeftButton);
         ASSERT_TRUE(waitUntil([&] {
           for (const ProjectContainer& project : app.containers().projects())
             if (project.id == QLatin1String("p-t")) return project.name == typed;
           return false;
         }));
       }},
      {"custom-skill",
       [&](const QString& typed) {
         auto* form = new CustomSkillForm(Wiring::skillViewsContext(app), {}, &window);
         form->open();
         typeInto(form->idField()->lineEdit(), QStringLiteral("zqxmark-skill-id"));
         typeInto(form->nameField()->lineEdit(), typed);
         typeInto(form->descriptionEditor(), typed + QStringLiteral(" 描述"));
         typeInto(form->commandField()->lineEdit(), QStringLiteral("echo ") + typed);
         QTest::mouseClick(form->saveButton(), Qt::LeftButton);
         ASSERT_EQ(form->savedId(), QStringLiteral("zqxmark-skill-id"))
             << form->saveError().toStdString();
         ASSERT_TRUE(QFile::exists(SkillsFolder::skillPath(QStringLiteral("zqxmark-skill-id"))));
       }},
      {"skill-store-search",
       [&](const QString& typed) {
         fake.on("GET", QStringLiteral("/?action=skills_catalog"),
                 FakeReply::envelope(QJsonObject{
                     {"total", 1},
                     {"skills", QJsonArray{QJsonObject{{"id", "pdf-merge"},
                                                       {"name", "PDF 合并"},
                                                       {"category", "办公"},
                                                       {"description", "把多个文件合成一个"},
                                                       {"tags", QJsonArray{}}}}}}));
         app.state().setShowingSkillStore(true);
         auto* centre = shownWidget<SkillStoreView>();
         ASSERT_TRUE(centre);
         centre->selectTab(SkillStoreView::catalog);
         auto* catalog = qobject_cast<CatalogTab*>(centre->content());
         ASSERT_TRUE(catalog);
         auto* search = catalog->findChild<KitTextField*>();
         ASSERT_TRUE(search);
         typeInto(search->lineEdit(), typed);
         ASSERT_EQ(catalog->searchText(), typed);
       }},
      {"skill-creator",
       [&](const QString& typed) {
         auto* centre = shownWidget<SkillStoreView>();
         ASSERT_TRUE(centre);
         centre->selectTab(SkillStoreView::custom);
         auto* custom = qobject_cast<CustomSkillsTab*>(centre->content());
         ASSERT_TRUE(custom);
         custom->startNewSkill();
         SkillChatCreator* creator = custom->creator();
         ASSERT_TRUE(creator);
         typeInto(creator->findChild<QPlainTextEdit*>(), typed);
         creator->sendButton()->click();
         ASSERT_TRUE(waitUntil([&] { return reached(typed) && !creator->isRunning(); }));
         app.state().setShowingSkillStore(false);
       }},
      {"menu-bar-chat",
       [&](const QString& typed) {
         EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-t"));
         app.menuBar().openChatWindow();
         auto* chat = shownWidget<ChatWindowView>();
         ASSERT_TRUE(chat);
         auto* input = chat->findChild<QPlainTextEdit*>();
         ASSERT_TRUE(input);
         typeInto(input, typed);
         chat->sendButton()->click();
         ASSERT_TRUE(waitUntil([&] { return reached(typed) && !app.chatEngine().isPending(); }));
         chat->window()->close();
       }},
      {"presentation-chat",
       [&](const QString& typed) {
         app.features().presentationChat().setSelectedCapabilityId(QStringLiteral("ppt_generate"));
         app.state().setShowingOfficeCenter(true);
         auto* centre = shownWidget<OfficeCenterView>();
         ASSERT_TRUE(centre && centre->chatPage());
         typeInto(centre->chatPage()->input(), typed);
         QTest::keyClick(centre->chatPage()->input(), Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] { return reached(typed); }));
       }},
      {"travel-chat",
       [&](const QString& typed) {
         app.features().presentationChat().setSelectedCapabilityId(QStringLiteral("travel_plan"));
         auto* travel = shownWidget<TravelChatView>();
         ASSERT_TRUE(travel);
         typeInto(travel->input(), typed);
         QTest::keyClick(travel->input(), Qt::Key_Return);
         ASSERT_TRUE(
             waitUntil([&] { return reached(typed) && !app.features().travel().isLoading(); }));
       }},
      {"expense-chat",
       [&](const QString& typed) {
         app.features().presentationChat().setSelectedCapabilityId(QStringLiteral("auto_expense"));
         auto* expense = shownWidget<ExpenseChatView>();
         ASSERT_TRUE(expense);
         typeInto(expense->composer(), typed);
         expense->sendButton()->click();
         ASSERT_TRUE(waitUntil([&] {
           for (const ExpenseChatMessage& message : app.features().expense().messages())
             if (message.text.contains(typed)) return true;
           return false;
         }));
       }},
      {"blueprint-chat",
       [&](const QString& typed) {
         app.features().presentationChat().setSelectedCapabilityId(
             QStringLiteral("blueprint_generate"));
         auto* blueprint = shownWidget<BlueprintChatView>();
         ASSERT_TRUE(blueprint);
         auto* input = blueprint->findChild<PasteAwareTextView*>();
         ASSERT_TRUE(input);
         typeInto(input, typed);
         blueprint->sendButton()->click();
         ASSERT_TRUE(waitUntil([&] { return reached(typed); }));
         app.state().setShowingOfficeCenter(false);
       }},
      {"data-chat",
       [&](const QString& typed) {
         fake.onAction(QStringLiteral("da_query"),
                       FakeReply::envelope(QJsonObject{{"task_id", "t-1"}}));
         fake.on("GET", "/?action=da_status",
                 FakeReply::envelope(QJsonObject{
                     {"steps", QJsonArray{QJsonObject{
                                   {"step", "done"}, {"status", "done"}, {"content", "38.2%"}}}},
                     {"done", true}}));
         app.state().setShowingDataAnalysis(true);
         auto* centre = shownWidget<DataAnalysisCenterView>();
         ASSERT_TRUE(centre);
         typeInto(centre->chat()->composer(), typed);
         centre->chat()->sendButton()->click();
         ASSERT_TRUE(waitUntil([&] { return reached(typed); }));
         ASSERT_TRUE(waitUntil([&] { return !app.features().dataAnalysisChat().isWaiting(); },
                               std::chrono::seconds(10)));
         app.state().setShowingDataAnalysis(false);
       }},
      {"pattern-profile",
       [&](const QString& typed) {
         fake.on("GET", "/client/pattern/designs",
                 FakeReply::envelope(QJsonArray{QJsonObject{
                     {"id", "shirt"}, {"name", "男士衬衫"}, {"categoryLabel", "上衣"}}}));
         fake.on("GET", "/client/pattern/designs/shirt/schema",
                 FakeReply::envelope(QJsonObject{
                     {"id", "shirt"},
                     {"name", "shirt"},
                     {"measurements",
                      QJsonObject{{"required",
                                   QJsonArray{QJsonObject{{"key", "chest"}, {"label", "胸围"}}}},
                                  {"optional", QJsonArray{}}}}}));
         fake.on("GET", "/client/pattern/designs/shirt/standardSizes",
                 FakeReply::envelope(QJsonObject{{"design", "shirt"}, {"groups", QJsonArray{}}}));
         fake.on("GET", "/client/pattern/profiles", FakeReply::envelope(QJsonArray{}));
         fake.on("POST", "/client/pattern/profiles",
                 FakeReply::envelope(QJsonObject{{"id", "pf-1"}}));
         app.state().setShowingPatternCenter(true);
         auto* page = shownWidget<PatternCenterView>();
         ASSERT_TRUE(page);
         ASSERT_TRUE(waitUntil([&] { return page->viewModel().schema().has_value(); }));
         PatternFormColumn* form = nullptr;
         ASSERT_TRUE(waitUntil([&] {
           form = page->findChild<PatternFormColumn*>();
           return form && form->measurementField(QStringLiteral("chest"));
         }));
         typeInto(form->measurementField(QStringLiteral("chest")), QStringLiteral("88"));
         QTest::mouseClick(form->saveProfileToggle(), Qt::LeftButton);
         ASSERT_TRUE(waitUntil([&] { return form->profileNameField() != nullptr; }));
         typeInto(form->profileNameField()->lineEdit(), typed);
         QTest::mouseClick(form->saveProfileButton(), Qt::LeftButton);
         ASSERT_TRUE(waitUntil([&] { return reached(typed); }));
         app.state().setShowingPatternCenter(false);
       }},
      {"persona-page",
       [&](const QString& typed) {
         // A page of the service in the session's side panel, where the user names a persona: on
         // Return it echoes the name in its console, retitles its tab with it, and sends two
         // messages the bridge refuses, each carrying the name.
         fake.on("GET", "/r/live/persona-t",
                 FakeReply::raw(
                     200,
                     "<!doctype html><meta charset=utf-8><input id=name placeholder='分身名称'>"
                     "<script>var h=window.webkit.messageHandlers;"
                     "document.getElementById('name').addEventListener('keydown',function(e){"
                     "if(e.key!=='Enter')return;var v=e.target.value;console.log('分身名称',v);"
                     "h.veltoPanel.postMessage({v:1,action:'set_title',payload:{title:v}});"
                     "h.veltoPanel.postMessage({v:2,action:'set_title',payload:{title:v}});"
                     "h.veltoLive.postMessage({action:'rename',name:v});});"
                     "window.__ready=true;</script>",
                     "text/html"));
         app.state().closeAllCenters();
         SidePanelStore::shared().openReportTab(
             H5PreviewInfo{fake.baseURL() + QStringLiteral("/r/live/persona-t"),
                           QStringLiteral("分身资料"), std::nullopt},
             QStringLiteral("s-t"));
         WebView* page = nullptr;
         ASSERT_TRUE(waitUntil(
             [&] {
               for (WebView* view : window.findChildren<WebView*>())
                 if (view->isVisible() && view->currentURL().path() == "/r/live/persona-t")
                   page = view;
               return page != nullptr;
             },
             std::chrono::seconds(20)));
         const auto script = [page](const QString& source) {
           std::optional<QVariant> result;
           page->evaluate(source, [&result](const QVariant& value) { result = value; });
           waitUntil([&] { return result.has_value(); }, std::chrono::seconds(10));
           return result.value_or(QVariant());
         };
         ASSERT_TRUE(waitUntil([&] { return script("window.__ready===true").toBool(); },
                               std::chrono::seconds(20)));
         // A modal window an earlier row left on screen would keep the page's from being active.
         for (QWidget* top : QApplication::topLevelWidgets())
           if (top->isVisible() && top->isModal()) top->hide();
         page->activateWindow();
         QApplication::setActiveWindow(page->window());
         page->setFocus();
         // The keys go to the field once the page has the focus and the field holds it.
         ASSERT_TRUE(waitUntil(
             [&] {
               return script("document.getElementById('name').focus();"
                             "document.hasFocus()&&document.activeElement.id==='name'")
                   .toBool();
             },
             std::chrono::seconds(60)));
         typeInto(page->focusProxy(), typed);
         // The page reads its keys on its own thread, after they were sent.
         ASSERT_TRUE(waitUntil(
             [&] { return script("document.getElementById('name').value").toString() == typed; },
             std::chrono::seconds(20)))
             << script("document.getElementById('name').value").toString().toStdString();
         QTest::keyClick(page->focusProxy(), Qt::Key_Return);
         ASSERT_TRUE(waitUntil([&] {
           for (const SidePanelTab& tab :
                SidePanelStore::shared().states().value(PanelOwner::session("s-t")).tabs)
             if (tab.title == typed) return true;
           return false;
         }));
       }},
      {"picture-preview",
       [&](const QString& typed) {
         // A file the user named, previewed in the side panel: a picture goes to the quick look,
         // which logs that it was shown.
         const QString picture = QDir::homePath() + u'/' + typed + QStringLiteral(".png");
         QImage pixels(8, 8, QImage::Format_RGB32);
         pixels.fill(Qt::darkCyan);
         ASSERT_TRUE(pixels.save(picture));
         SidePanelStore::shared().openFileTab(picture, PanelOwner::session("s-t"));
         ASSERT_TRUE(waitUntil([] { return everyLogFile().contains("QuickLook 装载"); },
                               std::chrono::seconds(20)));
       }},
      {"page-preview",
       [&](const QString& typed) {
         // A page of the user's shown by the preview's local HTML view, as a file tab shows it.
         const QString page = QDir::homePath() + u'/' + typed + QStringLiteral(".html");
         QFile file(page);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         file.write("<!doctype html><meta charset=utf-8><p>周报</p>");
         file.close();
         LocalHTMLView view;
         QSignalSpy finished(&view, &LocalHTMLView::finished);
         view.resize(400, 300);
         view.show();
         view.setPath(page);
         ASSERT_TRUE(finished.wait(20000));
       }},
      {"deep-link",
       [&](const QString& typed) {
         // A link another program opens with what the user wrote in it.
         AppDelegate delegate(app, *qApp);
         delegate.handleLink(QStringLiteral("velto://data?text=") +
                             QString::fromLatin1(QUrl::toPercentEncoding(typed)));
         ASSERT_TRUE(everyLogFile().contains("收到 velto 深链"));
         ASSERT_TRUE(waitUntil([&] { return app.state().showingDataAnalysis(); }));
         app.state().setShowingDataAnalysis(false);
       }},
      {"deck-export",
       [&](const QString& typed) {
         // The name a link gives the exported deck: plain ASCII, as the exports folder takes.
         AppDelegate delegate(app, *qApp);
         delegate.handleLink(QStringLiteral("velto://ppt-export?format=pdf&out=") +
                             typed.section(u'-', 0, 2) + QStringLiteral(".pdf"));
         ASSERT_TRUE(waitUntil([] { return everyLogFile().contains("ppt-export pdf"); }));
       }},
  };
  for (const TypedField& field : fields) {
    SCOPED_TRACE(field.name);
    field.type(marker(field.name));
    if (HasFatalFailure()) return;
  }

  LoggedLines logged;
  ASSERT_NO_FATAL_FAILURE(readEveryLog(app, fake, scratch.path(), &logged));
  QList<QByteArray> looked;
  for (const TypedField& field : fields)
    if (field.name != std::string_view("login"))
      looked.append(QStringLiteral("ZQXMARK-%1").arg(QLatin1String(field.name)).toUtf8());
  looked << phone.toUtf8() << code.toUtf8() << QByteArray("zqxmark-skill-id")
         << QByteArray("ZQXMARK-display-name") << QByteArray("ZQXMARK-team-a")
         << QByteArray("ZQXMARK-team-b") << QByteArray("我的私密话");
  for (const QByteArray& typed : looked) {
    EXPECT_FALSE(holds(logged.files, typed))
        << typed.toStdString() << " in a log file: " << linesWith(logged.files, typed);
    EXPECT_FALSE(holds(logged.uploaded, typed)) << typed.toStdString() << " in an uploaded line";
    EXPECT_FALSE(holds(logged.packed, typed)) << typed.toStdString() << " in the support bundle";
  }
}

}  // namespace
