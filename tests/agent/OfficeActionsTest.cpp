#include "AgentTestBed.h"

#include "agent/actions/OfficeAccess.h"
#include "agent/actions/OfficeActions.h"
#include "agent/actions/SandboxedProcess.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <future>
#include <thread>

namespace {

// Stands in for the office tool: "echo" prints its arguments, "print" 20000 characters,
// "fail" exits with 2, "env" shows what reaches it and writes into its working directory.
const char kFakeTool[] = R"SH(#!/bin/sh
case "$1" in
  echo) shift; printf '%s\n' "$@" ;;
  print) printf '%.0sa' $(seq 20000) ;;
  fail) echo bad >&2; exit 2 ;;
  env) echo "${DAZOZERAR_SKIP_UPDATE:-none} ${DAZOZERAR_RESIDENT_FLUSH:-none} ${GITHUB_TOKEN:-none}"
       echo out > written.txt; pwd ;;
esac
)SH";

class OfficeActionsTest : public AgentTestBed {
 protected:
  void SetUp() override {
    tool_ = home() + QStringLiteral("/tools/dazozerar-linux-x64");
    writeFile(tool_, kFakeTool);
    QFile::setPermissions(tool_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    dispatcher_->office().bind(std::make_shared<FakeOffice>(*this));
  }
  // The fake tool, the fixture's open editors, the one editor "s-own" owns, and an editor
  // command that answers what it was asked.
  class FakeOffice final : public OfficeAccess {
   public:
    explicit FakeOffice(const OfficeActionsTest& test) : test_(test) {}
    std::optional<QString> toolPath() const override { return test_.tool_; }
    bool hasEditors() const override { return true; }
    QStringList openEditorPaths() const override { return test_.openPaths_; }
    bool editorOwnedBySession(const QString& session, const QString& path) const override {
      return session == QLatin1String("s-own") && path == test_.ownedPath_;
    }
    void runEditorAction(const QString& path, const QString& command, const QJsonObject& arguments,
                         const QString& session,
                         std::function<void(QJsonObject)> done) const override {
      done({{"ok", true},
            {"path", path},
            {"command", command},
            {"args", arguments},
            {"session", session}});
    }

   private:
    const OfficeActionsTest& test_;
  };
  QJsonObject tool(const QJsonArray& args, const QJsonValue& cwd) const {
    QJsonObject arguments{{"args", args}};
    if (!cwd.isUndefined()) arguments.insert("cwd", cwd);
    return run(QStringLiteral("dazozerar"), arguments);
  }
  // office_editor off the main thread, as the tool-call path runs it.
  QJsonObject editor(const QJsonObject& arguments) const {
    std::promise<QJsonObject> reply;
    std::thread worker([&] { reply.set_value(run(QStringLiteral("office_editor"), arguments)); });
    std::future<QJsonObject> future = reply.get_future();
    waitUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
              std::chrono::seconds(20));
    worker.join();
    return future.get();
  }

  QString tool_;
  QStringList openPaths_;
  QString ownedPath_;
};

TEST_F(OfficeActionsTest, ArgumentsAreCheckedAgainstTheFolder) {
  writeFile(home() + QStringLiteral("/other.docx"), "x");
  const QString traversal = QStringLiteral("dazozerar 参数含 .. 路径遍历，已拒绝：");
  const QString outside = QStringLiteral("dazozerar 路径参数超出授权文件夹：");
  const struct {
    QString argument;
    QString error;  // empty: it passes
  } cases[] = {
      {"../x.docx", traversal + "../x.docx"},
      {home() + "/other.docx", outside + home() + "/other.docx"},
      {"~/other.docx", outside + "~/other.docx"},
      {"/body/p[1]", {}},
      {"text=a..b", {}},
      {"src=" + home() + "/secret.png", outside + "src=" + home() + "/secret.png"},
      {"SRC=../x.png", traversal + "SRC=../x.png"},
      {"src=img.png", {}},
      {at("r.docx"), {}},
  };
  for (const auto& c : cases) {
    const QJsonObject reply = tool({"echo", c.argument}, folder());
    if (c.error.isEmpty()) {
      EXPECT_EQ(reply,
                (QJsonObject{
                    {"ok", true}, {"exit_code", 0}, {"stdout", c.argument + "\n"}, {"stderr", ""}}))
          << c.argument.toStdString() << " "
          << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
    } else {
      EXPECT_EQ(reply, (QJsonObject{{"ok", false}, {"error", c.error}}))
          << c.argument.toStdString();
    }
  }
}

TEST_F(OfficeActionsTest, RefusalsComeInTheirOrder) {
  const QString missingArgs = QStringLiteral("missing args（officecli 参数数组）");
  openPaths_ = {at("r.docx")};
  EXPECT_EQ(tool({"view", at("r.docx")}, QJsonValue::Undefined).value("error"),
            QStringLiteral("文件正在 Office 编辑器打开，请通过 office_editor 操作当前缓冲区，"
                           "或保存并关闭后使用 officecli"));
  EXPECT_EQ(tool({}, folder()).value("error"), missingArgs);
  EXPECT_EQ(tool({"view", 3}, folder()).value("error"), missingArgs);
  EXPECT_EQ(tool({"view", "a.docx"}, QJsonValue::Undefined).value("error"),
            QStringLiteral("missing cwd（officecli 必须指定工作目录，限授权文件夹内）"));
  const QJsonObject outside = tool({"view", "a.docx"}, "/tmp");
  EXPECT_FALSE(outside.value("ok").toBool());
  EXPECT_FALSE(outside.contains("exit_code"));
  QFile::remove(tool_);
  EXPECT_EQ(tool({"view", "a.docx"}, folder()).value("error"),
            QStringLiteral("dazozerar 二进制未随 App 分发（缺 dazozerar-linux-x64）"));
}

TEST_F(OfficeActionsTest, TheToolRunsSandboxedAndItsRepliesCarryTheExitCode) {
  if (!SandboxedProcess::sandboxProgram()) GTEST_SKIP() << "bubblewrap cannot run here";
  qputenv("GITHUB_TOKEN", "t0k");
  const QJsonObject env = tool({"env"}, folder());
  qunsetenv("GITHUB_TOKEN");
  EXPECT_EQ(env.value("stdout"), QStringLiteral("1 each none\n") + folder() + "\n");
  EXPECT_EQ(readFile(at("written.txt")), QByteArray("out\n"));
  EXPECT_EQ(tool({"fail"}, folder()),
            (QJsonObject{{"ok", false}, {"exit_code", 2}, {"stdout", ""}, {"stderr", "bad\n"}}));
  EXPECT_EQ(tool({"print"}, folder()).value("stdout").toString(),
            QString(12000, QLatin1Char('a')) +
                QStringLiteral("\n…[输出已截断：共 20000 字符，超出单次回传上限 12000，已丢弃 "
                               "8000。请收窄读取范围重试，不要重复同一条命令]"));
}

TEST(OfficePlainPropertyTest, NamesDecide) {
  EXPECT_TRUE(OfficeActions::isPlainPropertyArgument("text=a..b"));
  EXPECT_TRUE(OfficeActions::isPlainPropertyArgument("字号_1=3"));
  EXPECT_FALSE(OfficeActions::isPlainPropertyArgument("=x"));
  EXPECT_FALSE(OfficeActions::isPlainPropertyArgument("a.b=x"));
  EXPECT_FALSE(OfficeActions::isPlainPropertyArgument("Image=x"));
  EXPECT_FALSE(OfficeActions::isPlainPropertyArgument("plain"));
}

TEST(OfficeEditorArgumentsTest, OneSourceMustHoldAnObject) {
  const QString conflict =
      "office_editor 参数来源冲突；仅传一个完整 payload 或唯一兼容字段，未执行操作";
  const QString notObject =
      "office_editor 参数必须是完整 JSON 对象，不能缺席、为 null、数组或普通文字；未执行操作";
  using Result = std::variant<QJsonObject, QString>;
  const QJsonObject a{{"a", 1}};
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"payload", a}}), Result(a));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"text", R"({"a":1})"}}), Result(a));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"payload", a}, {"text", " \n"}}),
            Result(a));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"payload", a}, {"body", a}}),
            Result(conflict));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"content", a}, {"body", a}}),
            Result(conflict));
  for (const QJsonValue& bad :
       {QJsonValue(), QJsonValue(QJsonArray{}), QJsonValue(3), QJsonValue("plain")})
    EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"payload", bad}}), Result(notObject));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({}), Result(notObject));
  // A present "payload" conflicts with any counting carrier, even when it is null itself.
  EXPECT_EQ(
      OfficeActions::normalizeOfficeEditorArguments({{"payload", QJsonValue()}, {"content", a}}),
      Result(conflict));
  EXPECT_EQ(
      OfficeActions::normalizeOfficeEditorArguments({{"text", " \t"}, {"body", R"({"a":1})"}}),
      Result(a));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"payload", "[1]"}}), Result(notObject));
  EXPECT_EQ(OfficeActions::normalizeOfficeEditorArguments({{"payload", QJsonObject{}}}),
            Result(QJsonObject{}));
}

TEST_F(OfficeActionsTest, TheEditorTakesDocumentsOfTheFolderOrOfTheCallingSession) {
  EXPECT_EQ(run(QStringLiteral("office_editor"), {{"path", at("a.docx")},
                                                  {"command", "get_state"},
                                                  {"session_id", "s"},
                                                  {"payload", QJsonObject{}}}),
            (QJsonObject{{"ok", false}, {"error", "请通过异步工具请求访问 Office 编辑器"}}));
  EXPECT_EQ(editor({{"path", at("a.docx")}, {"command", "get_state"}, {"session_id", ""}}),
            (QJsonObject{{"ok", false},
                         {"error", "office_editor 需要 path、command 和调用 session_id"}}));
  EXPECT_EQ(editor({{"path", at("a.docx")},
                    {"command", "apply_edit"},
                    {"session_id", "s"},
                    {"text", R"({"x":1})"}}),
            (QJsonObject{{"ok", true},
                         {"path", at("a.docx")},
                         {"command", "apply_edit"},
                         {"args", QJsonObject{{"x", 1}}},
                         {"session", "s"}}));
  const QString elsewhere = home() + QStringLiteral("/elsewhere.docx");
  EXPECT_EQ(editor({{"path", elsewhere},
                    {"command", "get_state"},
                    {"session_id", "s-own"},
                    {"payload", QJsonObject{}}}),
            (QJsonObject{{"ok", false}, {"error", "调用会话未知，拒绝访问其他文件"}}));
  ownedPath_ = elsewhere;
  EXPECT_EQ(editor({{"path", elsewhere},
                    {"command", "get_state"},
                    {"session_id", "s-own"},
                    {"payload", QJsonObject{}}})
                .value("ok"),
            true);
  EXPECT_EQ(editor({{"path", elsewhere},
                    {"command", "get_state"},
                    {"session_id", "s-other"},
                    {"payload", QJsonObject{}}})
                .value("ok"),
            false);
}

}  // namespace
