#pragma once

#include "office/workspace/OfficeWorkspaceNeighbours.h"
#include "support/FakeNeighbourCalls.h"

#include <QUrl>

// The app around the workspace as a test sets it: each answer is a function named after the
// call; one left empty answers as no app would.
class FakeOfficeWorkspaceNeighbours final : public OfficeWorkspaceNeighbours {
 public:
  struct Answers {
    std::function<bool()> isAuthenticated;
    std::function<std::optional<QString>()> currentSessionId;
    std::function<bool(const QString&)> hasConversation;
    std::function<void(std::function<void(std::optional<QString>)>)> createConversation;
    std::function<void(const QString&)> switchToSession;
    std::function<void(const QString&, const QString&)> renameConversation;
    std::function<QJsonArray(const QString&)> clientCapabilities;
    std::function<void()> closeAllCenters;
    std::function<void()> openMainWindow;
    std::function<std::optional<QRect>()> mainWindowFrame;
    std::function<void(const QString&)> toast;
    std::function<QWidget*(OfficeDocumentChat&)> documentChatView;
    std::function<EmbeddedWebHost*()> documentChatHost;
    std::function<void(const QUrl&, const QString&, const QString&, const QString&, qint64,
                       std::function<void(const std::optional<QString>&, const QString&)>)>
        fetchAttachment;
  };
  Answers answers;

  bool isAuthenticated() override {
    return FakeNeighbourCalls::ask(answers.isAuthenticated, none_.isAuthenticated());
  }
  std::optional<QString> currentSessionId() override {
    return FakeNeighbourCalls::ask(answers.currentSessionId, none_.currentSessionId());
  }
  bool hasConversation(const QString& id) override {
    return FakeNeighbourCalls::ask(answers.hasConversation, false, id);
  }
  void createConversation(std::function<void(std::optional<QString>)> done) override {
    if (!answers.createConversation) return none_.createConversation(std::move(done));
    answers.createConversation(std::move(done));
  }
  void switchToSession(const QString& id) override {
    FakeNeighbourCalls::tell(answers.switchToSession, id);
  }
  void renameConversation(const QString& id, const QString& title) override {
    FakeNeighbourCalls::tell(answers.renameConversation, id, title);
  }
  QJsonArray clientCapabilities(const QString& id) override {
    return FakeNeighbourCalls::ask(answers.clientCapabilities, QJsonArray(), id);
  }
  void closeAllCenters() override { FakeNeighbourCalls::tell(answers.closeAllCenters); }
  void openMainWindow() override { FakeNeighbourCalls::tell(answers.openMainWindow); }
  std::optional<QRect> mainWindowFrame() override {
    return FakeNeighbourCalls::ask(answers.mainWindowFrame, none_.mainWindowFrame());
  }
  void toast(const QString& message) override { FakeNeighbourCalls::tell(answers.toast, message); }
  QWidget* documentChatView(OfficeDocumentChat& chat) override {
    return answers.documentChatView ? answers.documentChatView(chat) : nullptr;
  }
  EmbeddedWebHost* documentChatHost() override {
    return FakeNeighbourCalls::ask(answers.documentChatHost, (EmbeddedWebHost*)nullptr);
  }
  void fetchAttachment(
      const QUrl& url, const QString& name, const QString& refId, const QString& scope,
      qint64 limit,
      std::function<void(const std::optional<QString>&, const QString&)> done) override {
    if (!answers.fetchAttachment)
      return none_.fetchAttachment(url, name, refId, scope, limit, std::move(done));
    answers.fetchAttachment(url, name, refId, scope, limit, std::move(done));
  }

 private:
  NullOfficeWorkspaceNeighbours none_;
};
