// Switching sessions: the steps in their order, re-selecting the shown session, and the
// memory copy of the engine.
#include "SessionsTestBed.h"
#include "chat/engine/EngineDriver.h"
#include "chat/sessions/FakeSessionNeighbours.h"

#include "support/LogCapture.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class SessionSwitchTest : public SessionsTestBed {
 protected:
  void SetUp() override {
    SessionsTestBed::SetUp();
    // Every step that can be seen, in the order it happens.
    QObject::connect(engine.get(), &WebSocketChatService::messagesChanged, [this] {
      events.append(QStringLiteral("messages:%1").arg(engine->messages().size()));
    });
    QObject::connect(engine.get(), &WebSocketChatService::currentSessionIdChanged, [this] {
      events.append(QStringLiteral("current:") + engine->currentSessionId().value_or("-"));
    });
    QObject::connect(engine.get(), &WebSocketChatService::isLoadingMessagesChanged, [this] {
      if (engine->isLoadingMessages()) events.append(QStringLiteral("loading"));
    });
    FakeSessionNeighbours& hooks = FakeSessionNeighbours::of(*service);
    hooks.setActiveScope = [this](const std::optional<QString>& container,
                                  const std::optional<QString>& agent) {
      events.append(
          QStringLiteral("scope:%1/%2").arg(container.value_or("-"), agent.value_or("-")));
    };
    hooks.closeProjectsAndExperts = [this] { events.append(QStringLiteral("closeCentres")); };
    hooks.setAuthorizedFolder = [this](const std::optional<QString>& folder) {
      events.append(QStringLiteral("folder:") + folder.value_or("-"));
    };
    hooks.dropForcedSkillUnlessFor = [this](const QString& id) {
      events.append(QStringLiteral("forcedSkill:") + id);
    };
    hooks.h5PreviewPanel = [this] { return shownPanel; };
    hooks.rememberH5Panel = [this](const QString& bucket, const QString& id,
                                   const std::optional<H5PreviewInfo>& panel) {
      events.append(QStringLiteral("remember:%1:%2 while current:%3")
                        .arg(bucket, id, engine->currentSessionId().value_or("-")));
      if (panel)
        remembered.insert(id, *panel);
      else
        remembered.remove(id);
    };
    hooks.h5PanelForSession = [this](const QString&,
                                     const QString& id) -> std::optional<H5PreviewInfo> {
      if (!remembered.contains(id)) return std::nullopt;
      return remembered.value(id);
    };
    hooks.setH5PreviewPanel = [this](const std::optional<H5PreviewInfo>& panel) {
      shownPanel = panel;
      events.append(QStringLiteral("h5:") + (panel ? panel->url : QStringLiteral("-")));
    };
    hooks.setThirdPanel = [this](const ThirdPanel& panel) {
      const auto* excel = std::get_if<ThirdPanel::Excel>(&panel.value);
      events.append(QStringLiteral("third:") +
                    (excel ? excel->filePath : QStringLiteral("thinking")));
    };
    hooks.projectFolder = [](const QString& id) -> std::optional<QString> {
      return id == QLatin1String("p-1") ? std::optional<QString>(QStringLiteral("/work/p1"))
                                        : std::nullopt;
    };
  }

  static ChatMessage message(const QString& id) {
    ChatMessage made;
    made.id = id;
    made.text = QStringLiteral("text ") + id;
    return made;
  }

  QStringList events;
  std::optional<H5PreviewInfo> shownPanel;
  QHash<QString, H5PreviewInfo> remembered;
};

TEST_F(SessionSwitchTest, RunsTheStepsInOrder) {
  Conversation a = record(QStringLiteral("session-a"), "2024-01-01T00:00:00Z");
  Conversation b = record(QStringLiteral("session-b"), "2024-01-02T00:00:00Z");
  b.containerId = QStringLiteral("p-1");
  b.agentId = QString();
  b.excelFilePath = QStringLiteral("/work/p1/b.xlsx");
  service->setConversations({a});
  EngineDriver::shown(*engine).setCurrentSessionId(a.id);
  EngineDriver::shown(*engine).setMessages(
      {message(QStringLiteral("m1")), message(QStringLiteral("m2"))});
  shownPanel = H5PreviewInfo{QStringLiteral("https://h5/a"), QStringLiteral("A"), std::nullopt};
  // The project's folder was bound on this computer.
  ASSERT_TRUE(folders->localFolders().remember(QStringLiteral("/work/p1")));
  events.clear();
  const LogCapture trace(QStringLiteral("MsgTrace"));

  service->switchConversation(b);
  EXPECT_EQ(ids(), (QStringList{"session-a", "session-b"}));  // appended, not moved to the top
  EXPECT_EQ(events.mid(0, 9),
            (QStringList{"scope:p-1/-", "closeCentres", "folder:/work/p1", "forcedSkill:session-b",
                         "messages:0", "remember:_default:session-a while current:session-a",
                         "current:session-b", "h5:-", "third:/work/p1/b.xlsx"}));
  EXPECT_EQ(events.value(9), QStringLiteral("loading"));
  EXPECT_EQ(trace.messages().value(0),
            QStringLiteral("switch→clear oldSid=session- newSid=session- before=2"));
  // The engine's cache restore traces in between; the fetch of page 1 follows the clear.
  const QStringList lines = trace.messages();
  EXPECT_TRUE(std::any_of(lines.cbegin() + 1, lines.cend(), [](const QString& line) {
    return line.startsWith(QStringLiteral("fetch→start sid=session- page=1 loadMore=false"));
  })) << lines.join(QLatin1Char('\n')).toStdString();

  // Back to A: its preview panel comes back.
  events.clear();
  service->switchConversation(a);
  EXPECT_TRUE(events.contains(QStringLiteral("h5:https://h5/a")));
  EXPECT_TRUE(events.contains(QStringLiteral("third:thinking")));
}

TEST_F(SessionSwitchTest, TheFirstSwitchOfARunSavesNothing) {
  const LogCapture trace(QStringLiteral("MsgTrace"));
  service->switchConversation(record(QStringLiteral("first"), "2024-01-01T00:00:00Z"));
  EXPECT_FALSE(events.join(',').contains(QStringLiteral("remember:")));
  EXPECT_EQ(trace.messages().value(0),
            QStringLiteral("switch→clear oldSid=nil newSid=first before=0"));
  EXPECT_EQ(engine->currentSessionId(), QStringLiteral("first"));
}

TEST_F(SessionSwitchTest, ReselectingTheShownSessionOnlyRefreshesIt) {
  Conversation a = record(QStringLiteral("a"), "2024-01-01T00:00:00Z");
  a.excelFilePath = QStringLiteral("/work/a/a.xlsx");
  ASSERT_TRUE(folders->localFolders().remember(QStringLiteral("/work/a")));
  service->setConversations({a});
  EngineDriver::shown(*engine).setCurrentSessionId(a.id);
  EngineDriver::shown(*engine).setMessages({message(QStringLiteral("m1"))});
  EngineDriver::shown(*engine).setHasMoreMessages(false);
  events.clear();

  service->switchConversation(a);
  EXPECT_EQ(engine->messages().size(), 1);
  EXPECT_TRUE(engine->hasMoreMessages());
  EXPECT_EQ(events, (QStringList{"scope:-/-", "closeCentres", "folder:-", "third:/work/a/a.xlsx",
                                 "loading"}));
}

TEST_F(SessionSwitchTest, AnIdWithoutAnAddressSettlesTheLoadingFlag) {
  for (const QString& id : {QStringLiteral(".."), QStringLiteral(".")}) {
    service->switchConversation(record(id, "2024-01-01T00:00:00Z"));
    EXPECT_FALSE(engine->isLoadingMessages()) << id.toStdString();
  }
}

TEST_F(SessionSwitchTest, TheEngineKeepsTheOldSessionAndShowsItAgain) {
  const Conversation a = record(QStringLiteral("a"), "2024-01-01T00:00:00Z");
  const Conversation b = record(QStringLiteral("b"), "2024-01-02T00:00:00Z");
  service->switchConversation(a);
  EngineDriver::shown(*engine).setMessages(
      {message(QStringLiteral("a-1")), message(QStringLiteral("a-2"))});
  service->switchConversation(b);
  EXPECT_TRUE(engine->messages().isEmpty());
  service->switchConversation(a);
  ASSERT_EQ(engine->messages().size(), 2);
  EXPECT_EQ(engine->messages().first().id, QStringLiteral("a-1"));
}

// A folder the service names for a session is no folder until the user allows it here: the
// switch hands the agent none and asks once; a yes is recorded and hands it over while the
// session is still shown; a system folder is never asked about.
TEST_F(SessionSwitchTest, AFolderTheServiceNamesIsUsedOnlyAfterTheUsersYes) {
  QTemporaryDir named{QDir::homePath() + QStringLiteral("/named-XXXXXX")};
  ASSERT_TRUE(named.isValid());
  const QString folder = QFileInfo(named.path()).canonicalFilePath();
  ASSERT_TRUE(QDir(folder).mkpath(QStringLiteral("refused")));
  const QString declined = folder + QStringLiteral("/refused");
  struct Case {
    const char* name;
    QString folder;
    std::optional<bool> answer;  // none: never asked
    QStringList events;
  };
  const Case cases[] = {
      {"declined", declined, false, {"folder:-"}},
      {"declined before: not asked again", declined, std::nullopt, {"folder:-"}},
      {"allowed", folder, true, {"folder:-", "folder:" + folder}},
      {"allowed before", folder, std::nullopt, {"folder:" + folder}},
      {"a system folder", QStringLiteral("/tmp"), std::nullopt, {"folder:-"}},
      {"a folder that does not exist",
       folder + QStringLiteral("-gone"),
       std::nullopt,
       {"folder:-"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Conversation shown = record(QStringLiteral("named-") + c.name, "2024-01-01T00:00:00Z");
    shown.folderPath = c.folder;
    QStringList asked;
    FakeSessionNeighbours::of(*service).askToUseFolder = [&](const QString& path,
                                                             std::function<void(bool)> answer) {
      asked.append(path);
      answer(*c.answer);
    };
    events.clear();
    service->switchConversation(shown);
    QStringList folders;
    for (const QString& event : events)
      if (event.startsWith(QStringLiteral("folder:"))) folders.append(event);
    EXPECT_EQ(folders, c.events);
    EXPECT_EQ(asked, c.answer ? QStringList{c.folder} : QStringList{});
    EXPECT_EQ(service->folderOf(shown).has_value(), c.events.constLast() != "folder:-");
  }
  EXPECT_TRUE(QFileInfo(named.filePath(QStringLiteral(".velto"))).exists() == false);
}

// A spreadsheet session's workbook is the service's word too: shown only from a folder bound
// here, after the question about that folder.
TEST_F(SessionSwitchTest, AWorkbookTheServiceNamesIsShownOnlyFromAFolderBoundHere) {
  QTemporaryDir named{QDir::homePath() + QStringLiteral("/named-XXXXXX")};
  ASSERT_TRUE(named.isValid());
  const QString folder = QFileInfo(named.path()).canonicalFilePath();
  Conversation sheet = record(QStringLiteral("sheet"), "2024-01-01T00:00:00Z");
  sheet.excelFilePath = folder + QStringLiteral("/工资.xlsx");
  std::function<void(bool)> answer;
  QStringList asked;
  FakeSessionNeighbours::of(*service).askToUseFolder = [&](const QString& path, auto reply) {
    asked.append(path);
    answer = std::move(reply);
  };
  events.clear();
  service->switchConversation(sheet);
  EXPECT_TRUE(events.contains(QStringLiteral("third:thinking")));
  EXPECT_FALSE(events.join(',').contains(QStringLiteral("工资")));
  EXPECT_EQ(service->workbookOf(sheet), std::nullopt);
  ASSERT_EQ(asked, QStringList{folder});

  events.clear();
  answer(true);
  EXPECT_TRUE(events.contains(QStringLiteral("third:") + *sheet.excelFilePath));
  EXPECT_EQ(service->workbookOf(sheet), sheet.excelFilePath);
  EXPECT_EQ(asked.size(), 1);
}

}  // namespace
