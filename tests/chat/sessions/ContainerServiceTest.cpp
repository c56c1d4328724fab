// Project containers against the fake service: the list and its reloads, create with the
// folder fix-up, rename, delete, a project's sessions, a first session in a new project and
// the tenant reset.
#include "FakeContainerNeighbours.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "core/LoggedText.h"
#include "support/AwaitCompletion.h"
#include "support/ClientRig.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kContainers = QStringLiteral("/api/native/containers");

class ContainerServiceTest : public testing::Test, public ClientRig {
 protected:
  void SetUp() override {
    ASSERT_TRUE(startRig());
    makeClient();
    config->setUserUnionId(QStringLiteral("user-1"));
    folders = std::make_unique<SessionFolderRegistry>(*config, folder.filePath("support"));
    service = std::make_unique<ContainerService>(*client, session, *folders, clock);
    FakeContainerNeighbours::of(*service).showBubble = [this](const QString& message,
                                                              BubbleColor color, double) {
      toasts.append({message, color});
    };
    QObject::connect(&session, &QNetworkAccessManager::finished, [this] { ++finishedReplies; });
  }

  static QJsonObject project(const QString& id, const QString& name = {}) {
    QJsonObject made{{"id", id}, {"type", "project"}, {"folder_path", "/work/" + id}};
    if (!name.isEmpty()) made.insert("name", name);
    return made;
  }
  static FakeReply list(const QJsonArray& containers) {
    return FakeReply::json(QJsonObject{{"containers", containers}});
  }

  QList<RecordedRequest> requestsTo(const QByteArray& method, const QString& path) const {
    QList<RecordedRequest> matching;
    for (const RecordedRequest& request : fake.requests())
      if (request.method == method && request.path == path) matching.append(request);
    return matching;
  }
  // Loads the list and waits until its reply was handled.
  void load() {
    const int before = fake.requests().size();
    service->loadProjects();
    ASSERT_TRUE(fake.waitForRequests(before + 1));
    ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
  }
  QStringList ids() const {
    QStringList listed;
    for (const ProjectContainer& p : service->projects()) listed.append(p.id);
    return listed;
  }

  QNetworkAccessManager session;
  std::unique_ptr<SessionFolderRegistry> folders;
  std::unique_ptr<ContainerService> service;
  QList<std::pair<QString, BubbleColor>> toasts;
  int finishedReplies = 0;
};

TEST(ProjectContainerJson, ReadsEachKeyLeniently) {
  const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  const auto parsed = [&](const char* json) {
    return ProjectContainer::fromJson(QJsonDocument::fromJson(json).object(), now);
  };
  const std::optional<ProjectContainer> full = parsed(
      R"({"id":"p1","type":"team","name":"季度","folder_path":"/w/p1","icon":"📁",
          "session_count":4,"device_id":"d1","updated_at":"2024-05-01T08:30:00.123Z",
          "created_at":"2024-05-01T16:30:00+08:00","extra":1})");
  ASSERT_TRUE(full);
  EXPECT_EQ(*full,
            (ProjectContainer{"p1", "team", "季度", "/w/p1", "📁", 4, "d1",
                              QDateTime::fromString("2024-05-01T08:30:00.123Z", Qt::ISODateWithMs),
                              QDateTime::fromString("2024-05-01T08:30:00Z", Qt::ISODate)}));

  const std::optional<ProjectContainer> bare = parsed(R"({"id":"p2"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, (ProjectContainer{"p2", "project", "未命名项目", std::nullopt, std::nullopt, 0,
                                     std::nullopt, now, now}));

  const std::optional<ProjectContainer> odd = parsed(
      R"({"id":"p3","type":7,"name":"","folder_path":"","icon":"","device_id":"",
          "session_count":"4","updated_at":"2024-05-01 08:30:00","created_at":5})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(*odd, (ProjectContainer{"p3", "project", "", std::nullopt, std::nullopt, 0,
                                    std::nullopt, now, now}));

  EXPECT_FALSE(parsed(R"({"id":12})"));
  EXPECT_FALSE(parsed(R"({"name":"x"})"));
}

TEST_F(ContainerServiceTest, ListLoadAppliesOnlyAContainersList) {
  fake.on("GET", kContainers + "?type=project",
          QList<FakeReply>{list({project("p1", "一"), QJsonObject{{"id", 5}}, project("p2")}),
                           FakeReply::json(QJsonObject{{"code", 500}, {"msg", "boom"}}, 500),
                           list({})});
  load();
  EXPECT_EQ(ids(), (QStringList{"p1", "p2"}));
  EXPECT_EQ(service->projects().at(1).name, "未命名项目");
  EXPECT_EQ(service->loadedGeneration(), 1);
  EXPECT_EQ(service->lastLoadAt(), clock.nowMSecsSinceEpoch());
  const RecordedRequest request = requestsTo("GET", kContainers).first();
  EXPECT_EQ(request.query.queryItemValue("type"), "project");
  expectCommonHeaders(request, {}, {});

  load();  // an error object: only isLoading changes
  EXPECT_EQ(ids(), (QStringList{"p1", "p2"}));
  EXPECT_EQ(service->loadedGeneration(), 1);

  load();  // an empty list empties the projects
  EXPECT_TRUE(service->projects().isEmpty());
  EXPECT_EQ(service->loadedGeneration(), 2);
}

TEST_F(ContainerServiceTest, ActivationReloadsAtMostOnceInThreeSeconds) {
  fake.on("GET", kContainers + "?type=project", list({project("p1")}));
  const auto loads = [&] { return requestsTo("GET", kContainers).size(); };
  service->reloadOnActivation();  // the first activation always loads
  ASSERT_TRUE(waitUntil([&] { return loads() == 1 && !service->isLoading(); }));
  clock.advanceMSecs(2'999);
  service->reloadOnActivation();
  clock.advanceMSecs(1);
  service->reloadOnActivation();
  ASSERT_TRUE(waitUntil([&] { return loads() == 2 && !service->isLoading(); }));
  EXPECT_EQ(loads(), 2);
}

TEST_F(ContainerServiceTest, CreateSendsTheFolderThatExistsAndPutsTheProjectFirst) {
  QTemporaryDir disk{QDir::homePath() + QStringLiteral("/disk-XXXXXX")};
  ASSERT_TRUE(QDir(disk.path()).mkpath("my folder"));
  ASSERT_TRUE(QDir(disk.path()).mkpath("kept%20as is"));
  fake.on("GET", kContainers + "?type=project",
          list({project("p0"), project("new"), project("p9")}));
  load();
  fake.on("POST", kContainers, FakeReply::json(project("new", "新项目")));

  struct Case {
    QString passed;
    QString sent;
  };
  const Case cases[] = {
      {disk.path() + "/my%20folder", disk.path() + "/my folder"},
      {disk.path() + "/kept%20as is", disk.path() + "/kept%20as is"},
      {disk.path() + "/missing%20too", disk.path() + "/missing%20too"},
  };
  for (const Case& c : cases) {
    const LogCapture log(QStringLiteral("ContainerService"));
    const int before = requestsTo("POST", kContainers).size();
    const auto created = awaitCompletion<std::optional<ProjectContainer>>(
        [&](auto done) { service->createProject("新项目", c.passed, done); });
    ASSERT_TRUE(created && *created);
    const RecordedRequest post = requestsTo("POST", kContainers).at(before);
    EXPECT_EQ(post.json(),
              (QJsonObject{{"name", "新项目"}, {"folder_path", c.sent}, {"type", "project"}}));
    EXPECT_EQ(post.header("Content-Type"), "application/json");
    // Picked here: its sessions may use it on this computer.
    EXPECT_TRUE(folders->localFolders().usable(c.sent));
    const QStringList expectedLog =
        c.passed == c.sent ? QStringList()
                           : QStringList{
                                 "⚠️ 项目文件夹路径是 URL "
                                 "编码串，已按磁盘实情改报解码后的路径 raw=" +
                                 LoggedText::path(c.passed) + " → " + LoggedText::path(c.sent)};
    EXPECT_EQ(log.messages(), expectedLog) << c.passed.toStdString();
    EXPECT_EQ(ids(), (QStringList{"new", "p0", "p9"}));
    EXPECT_EQ(service->projects().first().name, "新项目");
  }
  EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(ContainerServiceTest, AListLoadSentBeforeACreateDoesNotDropTheNewProject) {
  // The window's activation sends a load; the new project's reply overtakes it.
  fake.on("GET", kContainers + "?type=project",
          list({project("p0")}).withDelay(std::chrono::milliseconds(300)));
  fake.on("POST", kContainers, FakeReply::json(project("new", "新项目")));
  const LogCapture log(QStringLiteral("ContainerService"));
  service->loadProjects();
  const auto created = awaitCompletion<std::optional<ProjectContainer>>(
      [&](auto done) { service->createProject("新项目", "/work/new", done); });
  ASSERT_TRUE(created && *created);
  ASSERT_TRUE(waitUntil([&] { return !service->isLoading(); }));
  EXPECT_EQ(ids(), (QStringList{"new"}));
  EXPECT_EQ(log.messages(), QStringList{"[loadProjects] 列表在本地改动前发出，丢弃这次结果"});

  load();  // a load sent after the change applies as usual
  EXPECT_EQ(ids(), (QStringList{"p0"}));
}

TEST_F(ContainerServiceTest, AFailedCreateShowsAToastAndGoesToTheAppLog) {
  struct Case {
    const char* name;
    FakeReply reply;
    QString logged;
  };
  const QList<Case> cases = {
      {"error object", FakeReply::json(QJsonObject{{"detail", "nope"}}, 500),
       "[createProject] failed: status=500 error=nil"},
      {"wrapped project", FakeReply::json(QJsonObject{{"data", project("p1")}}),
       "[createProject] failed: status=200 error=nil"},
      {"not JSON", FakeReply::raw(200, "<html>"), "[createProject] failed: status=200 error=nil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    toasts.clear();
    fake.on("POST", kContainers, c.reply);
    const LogCapture log(QStringLiteral("ContainerService"));
    const auto created = awaitCompletion<std::optional<ProjectContainer>>(
        [&](auto done) { service->createProject("x", "/nowhere", done); });
    ASSERT_TRUE(created);
    EXPECT_FALSE(*created);
    EXPECT_EQ(log.messages(), QStringList{c.logged});
    EXPECT_EQ(log.lines().first().level, "warn");
    EXPECT_EQ(toasts,
              (QList<std::pair<QString, BubbleColor>>{{"新建项目失败", BubbleColor::error}}));
    EXPECT_TRUE(service->projects().isEmpty());
  }
}

TEST_F(ContainerServiceTest, RenameAndDeleteFollowOnlyA2xxReply) {
  fake.on("GET", kContainers + "?type=project", list({project("p1", "旧"), project("p2", "二")}));
  load();
  fake.on("PATCH", kContainers + "/p1",
          QList<FakeReply>{FakeReply::raw(204, ""), FakeReply::json(QJsonObject{}, 404)});
  auto renamed =
      awaitCompletion<bool>([&](auto done) { service->renameProject("p1", "新", done); });
  EXPECT_EQ(renamed, true);
  EXPECT_EQ(requestsTo("PATCH", kContainers + "/p1").first().json(), (QJsonObject{{"name", "新"}}));
  renamed = awaitCompletion<bool>([&](auto done) { service->renameProject("p1", "再", done); });
  EXPECT_EQ(renamed, false);
  EXPECT_EQ(service->projects().first().name, "新");

  // Deleting removes the project's session-list file and reloads the session list.
  folders->saveSessionList({}, SessionFolderRegistry::ListKind::project, "p2");
  folders->waitForWrites();
  const QString listFile = *folders->sessionListURL(SessionFolderRegistry::ListKind::project, "p2");
  ASSERT_TRUE(QFile::exists(listFile));
  int reloads = 0;
  FakeContainerNeighbours::of(*service).loadConversations = [&reloads] { ++reloads; };
  fake.on("DELETE", kContainers + "/p2",
          QList<FakeReply>{FakeReply::json(QJsonObject{}, 500), FakeReply::raw(200, "")});
  auto deleted = awaitCompletion<bool>([&](auto done) { service->deleteProject("p2", done); });
  EXPECT_EQ(deleted, false);
  EXPECT_EQ(ids(), (QStringList{"p1", "p2"}));
  EXPECT_TRUE(QFile::exists(listFile));
  deleted = awaitCompletion<bool>([&](auto done) { service->deleteProject("p2", done); });
  EXPECT_EQ(deleted, true);
  EXPECT_EQ(ids(), (QStringList{"p1"}));
  EXPECT_FALSE(QFile::exists(listFile));
  EXPECT_EQ(reloads, 1);

  // An id that would address another resource sends nothing and fails at once.
  const int sent = fake.requests().size();
  EXPECT_EQ(completionAtOnce<bool>([&](auto done) { service->deleteProject("..", done); }), false);
  EXPECT_EQ(completionAtOnce<bool>([&](auto done) { service->renameProject("", "x", done); }),
            false);
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(ContainerServiceTest, ProjectSessionsNeedA200AndAreKeptInTheListFile) {
  const QJsonArray rows{
      QJsonObject{
          {"id", "s1"}, {"title", "一"}, {"container_id", " p1 "}, {"folder_path", "/w/p1"}},
      QJsonObject{{"title", "no id"}},
      QJsonObject{{"id", "s2"}, {"title", "二"}, {"container_id", "p1"}}};
  fake.on("GET", kContainers + "/p1/sessions",
          QList<FakeReply>{FakeReply::json(QJsonObject{{"sessions", rows}}, 201),
                           FakeReply::json(QJsonObject{{"sessions", "none"}}),
                           FakeReply::json(QJsonObject{{"sessions", rows}})});
  const QString listFile = *folders->sessionListURL(SessionFolderRegistry::ListKind::project, "p1");
  for (int failing = 0; failing < 2; ++failing) {
    const auto failed = awaitCompletion<std::optional<Conversations>>(
        [&](auto done) { service->loadProjectSessions("p1", done); });
    ASSERT_TRUE(failed);
    EXPECT_FALSE(*failed);
  }
  folders->waitForWrites();
  EXPECT_FALSE(QFile::exists(listFile));

  const auto loaded = awaitCompletion<std::optional<Conversations>>(
      [&](auto done) { service->loadProjectSessions("p1", done); });
  ASSERT_TRUE(loaded && *loaded);
  ASSERT_EQ((*loaded)->size(), 2);
  EXPECT_EQ((*loaded)->at(0).id, "s1");
  EXPECT_EQ((*loaded)->at(1).title, "二");
  EXPECT_EQ(folders->lookup("s1"), (SessionScopeSeed{"p1", "/w/p1"}));
  folders->waitForWrites();
  QFile file(listFile);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonArray kept = QJsonDocument::fromJson(file.readAll()).array();
  ASSERT_EQ(kept.size(), 2);
  EXPECT_EQ(kept.at(1).toObject().value("id"), "s2");
}

TEST_F(ContainerServiceTest, AFirstSessionInANewProjectOrItsPageWhenNoneCame) {
  ASSERT_TRUE(folders->localFolders().remember(QStringLiteral("/work/p7")));
  for (const bool sessionCame : {true, false}) {
    SCOPED_TRACE(sessionCame);
    toasts.clear();
    std::optional<QString> authorised;
    QString askedFor;
    QStringList opened;
    ContainerConversations::CreateCompletion pending;
    FakeContainerNeighbours::of(*service).setAuthorizedFolder =
        [&](const std::optional<QString>& f) { authorised = f; };
    FakeContainerNeighbours::of(*service).createConversation = [&](const QString& id, auto done) {
      askedFor = id;
      pending = done;
    };
    FakeContainerNeighbours::of(*service).openProject = [&](const QString& id) {
      opened.append(id);
    };
    const LogCapture log(QStringLiteral("Container"));

    service->startSessionInProject(*ProjectContainer::fromJson(project("p7"), {}));
    EXPECT_EQ(authorised, "/work/p7");
    EXPECT_EQ(askedFor, "p7");
    // The toast does not wait for the session.
    EXPECT_EQ(toasts, (QList<std::pair<QString, BubbleColor>>{
                          {"已创建项目 📁 说一句要做什么", BubbleColor::success}}));
    ASSERT_TRUE(pending);
    Conversation made;
    made.id = "s-new";
    pending(sessionCame ? std::optional<Conversation>(made) : std::nullopt);
    EXPECT_EQ(opened, sessionCame ? QStringList() : QStringList{"p7"});
    EXPECT_EQ(log.messages(), sessionCame
                                  ? QStringList()
                                  : QStringList{"项目内自动开会话失败，退回项目 L2 project=p7"});
  }
}

TEST_F(ContainerServiceTest, ATenantResetEmptiesTheListAndDropsRepliesOfTheOldTenant) {
  fake.on("GET", kContainers + "?type=project", list({project("p1")}));
  load();
  folders->saveSessionList({}, SessionFolderRegistry::ListKind::project, "p1");
  folders->waitForWrites();
  const QString lists = *folders->sessionListsDirectory();

  // The old tenant's load is still out when the tenant changes; the new load follows at once.
  fake.on("GET", kContainers + "?type=project",
          list({project("old-tenant")}).withDelay(std::chrono::milliseconds(600)));
  service->loadProjects();
  ASSERT_TRUE(fake.waitForRequests(2));
  // Held a little, so that the emptied list can be seen before the new one arrives on a busy
  // machine too.
  fake.on("GET", kContainers + "?type=project",
          list({project("new-tenant")}).withDelay(std::chrono::milliseconds(300)));
  service->resetForTenantChange();
  service->loadProjects();
  EXPECT_FALSE(QDir(lists).exists("user-1_none_project_p1.json"));
  EXPECT_EQ(service->tenantGeneration(), 0);  // the list goes on the next main-thread turn
  ASSERT_TRUE(waitUntil([&] { return service->tenantGeneration() == 1; }));
  EXPECT_TRUE(service->projects().isEmpty());

  // The new tenant's list is applied; the old tenant's reply, arriving later, is dropped.
  ASSERT_TRUE(waitUntil([&] { return finishedReplies == 3; }));
  EXPECT_FALSE(service->isLoading());
  EXPECT_EQ(ids(), (QStringList{"new-tenant"}));
  EXPECT_EQ(service->loadedGeneration(), 2);
}

}  // namespace

namespace {

// A project folder is the service's word until this computer bound it: a new session in a
// listed project that was never bound here hands the agent no folder, and a system folder is
// never made a project.
TEST_F(ContainerServiceTest, AProjectFolderNeverBoundHereIsNoFolderAndASystemFolderNoProject) {
  std::optional<std::optional<QString>> authorised;
  FakeContainerNeighbours::of(*service).setAuthorizedFolder = [&](const std::optional<QString>& f) {
    authorised = f;
  };
  FakeContainerNeighbours::of(*service).createConversation = [](const QString&, auto) {};
  service->startSessionInProject(*ProjectContainer::fromJson(project("p8"), {}));
  ASSERT_TRUE(authorised);
  EXPECT_EQ(*authorised, std::nullopt);

  toasts.clear();
  const auto created = awaitCompletion<std::optional<ProjectContainer>>(
      [&](auto done) { service->createProject("系统", "/tmp", done); });
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, std::nullopt);
  EXPECT_TRUE(requestsTo("POST", kContainers).isEmpty());
  ASSERT_EQ(toasts.size(), 1);
  EXPECT_EQ(toasts.front().first, "文件夹 /tmp 是根目录或系统文件夹，不能作为会话的文件夹");
}

}  // namespace
