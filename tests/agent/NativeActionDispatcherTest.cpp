#include "AgentTestBed.h"

#include "agent/actions/SidePanelAccess.h"
#include "chat/engine/ActionScope.h"

#include <QJsonDocument>

#include <optional>

namespace {

using ScopeError = NativeFolderBinding::ScopeError;

class NativeActionDispatcherTest : public AgentTestBed {};

TEST_F(NativeActionDispatcherTest, PingAnswersWhateverTheBinding) {
  for (const NativeFolderBinding& scope :
       {binding(), NativeFolderBinding::unresolved(ScopeError::noSessionID, QStringLiteral("x"))}) {
    const QJsonObject reply = run(QStringLiteral("ping"), {}, scope);
    EXPECT_EQ(
        reply,
        (QJsonObject{{"ok", true}, {"pong", true}, {"service", "velto-native"}, {"port", 9123}}));
  }
}

TEST_F(NativeActionDispatcherTest, NamesAreComparedExactly) {
  for (const QString& name : {QStringLiteral("Ping"), QStringLiteral("ping "), QString(),
                              QStringLiteral("write_excel"), QStringLiteral("Shell_exec")}) {
    EXPECT_EQ(run(name, {}), (QJsonObject{{"ok", false}, {"error", "unknown action: " + name}}))
        << name.toStdString();
  }
}

TEST_F(NativeActionDispatcherTest, CallsWithoutABindingFollowTheAuthorisedFolder) {
  std::vector<std::optional<QString>> told;
  auto dispatcher = std::make_shared<NativeActionDispatcher>(
      [&](const std::optional<QString>& folder) { told.push_back(folder); });
  writeFile(at(QStringLiteral("a.txt")), "inside");
  const QJsonObject read{{"path", "a.txt"}};

  const QJsonObject unbound =
      parseReply(dispatcher->dispatch(QStringLiteral("file_read"), read, std::nullopt));
  EXPECT_FALSE(unbound.value("ok").toBool());
  EXPECT_TRUE(
      unbound.value("error").toString().startsWith(QStringLiteral("当前会话没有绑定本机文件夹")));
  EXPECT_EQ(dispatcher->currentFolderBinding().code, ScopeError::sessionNoFolder);

  dispatcher->setAuthorizedFolder(folder());
  EXPECT_EQ(parseReply(dispatcher->dispatch(QStringLiteral("file_read"), read, std::nullopt))
                .value("content"),
            QStringLiteral("inside"));

  dispatcher->setAuthorizedFolder(QString());
  EXPECT_EQ(dispatcher->authorizedFolder(), std::nullopt);
  EXPECT_EQ(told, (std::vector<std::optional<QString>>{folder(), std::nullopt}));
}

TEST_F(NativeActionDispatcherTest, RefusalsOfUnresolvedCallsAreTaggedOnTheToolCallPath) {
  const NativeFolderBinding refused = ActionScope::resolve(QStringLiteral("   "), std::nullopt, {});
  const QByteArray reply =
      dispatcher_->dispatchAction(QStringLiteral("file_read"), {{"path", "a.txt"}}, refused);
  const QJsonObject tagged =
      QJsonDocument::fromJson(
          ActionScope::scopeErrorReply(QString::fromUtf8(reply), refused).toUtf8())
          .object();
  EXPECT_EQ(tagged.value("scope_error"), QStringLiteral("no_session_id"));
  EXPECT_EQ(tagged.value("error"), refused.reason);
}

TEST_F(NativeActionDispatcherTest, AnEncodedFolderRefusesEveryScopedAction) {
  writeFile(home() + QStringLiteral("/My Docs/a.txt"), "a");
  dispatcher_->setAuthorizedFolder(home() + QStringLiteral("/My%20Docs"));
  const QJsonObject reply =
      parseReply(dispatcher_->dispatch(QStringLiteral("file_list"), {{"path", "."}}, std::nullopt));
  EXPECT_TRUE(reply.value("error").toString().startsWith(
      QStringLiteral("授权的文件夹路径看起来是 URL 编码的")));
}

TEST_F(NativeActionDispatcherTest, PanelTabActionsGoToTheSidePanelWithTheirPayload) {
  // Until the app gives a side panel, both answer that there is none.
  EXPECT_EQ(run("open_panel_tab", {{"key", "web:a"}}).value("reason"), "no_side_panel");
  const QJsonObject refused = run("close_panel_tab", {{"key", "web:a"}});
  EXPECT_EQ(refused.value("closed"), false);
  EXPECT_EQ(refused.value("error"), "close_panel_tab 未关闭（no_side_panel）");

  // A side panel that notes each tab action and its session, and has no pages or H5 panels.
  class NotingPanel final : public SidePanelAccess {
   public:
    explicit NotingPanel(QStringList& seen) : seen_(seen) {}
    std::optional<QJsonObject> tabAction(const QString& action,
                                         const QJsonObject& payload) const override {
      seen_ << action + " " + payload.value("session_id").toString();
      return QJsonObject{{"ok", true}, {"closed", true}};
    }
    std::optional<QJsonObject> webViewAction(const QString&, const QJsonObject&) const override {
      return std::nullopt;
    }
    std::optional<QJsonObject> openH5Panel(const QJsonObject&) const override {
      return std::nullopt;
    }

   private:
    QStringList& seen_;
  };
  QStringList seen;
  dispatcher_->sidePanel().bind(std::make_shared<NotingPanel>(seen));
  EXPECT_EQ(run("close_panel_tab", {{"key", "web:a"}, {"session_id", "S"}}),
            (QJsonObject{{"ok", true}, {"closed", true}}));
  run("open_panel_tab", {{"key", "web:a"}});
  EXPECT_EQ(seen, (QStringList{"close_panel_tab S", "open_panel_tab "}));
}

}  // namespace
