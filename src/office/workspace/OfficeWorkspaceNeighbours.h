#pragma once

#include "core/Port.h"

#include <QJsonArray>
#include <QRect>
#include <QString>

#include <functional>
#include <optional>

class EmbeddedWebHost;
class OfficeDocumentChat;
class QUrl;
class QWidget;

// The app around the office workspace: the chat sessions, the shell's windows and bubbles, and
// the document chats' pages and attachments. Office owns the interface; the app answers it.
class OfficeWorkspaceNeighbours {
 public:
  virtual ~OfficeWorkspaceNeighbours() = default;

  // Sessions.
  virtual bool isAuthenticated() = 0;
  virtual std::optional<QString> currentSessionId() = 0;
  // Whether the loaded session list holds the id.
  virtual bool hasConversation(const QString& sessionId) = 0;
  // A new session with no title, container or expert; none when it could not be made.
  virtual void createConversation(std::function<void(std::optional<QString> sessionId)> done) = 0;
  virtual void switchToSession(const QString& sessionId) = 0;
  virtual void renameConversation(const QString& sessionId, const QString& title) = 0;
  // The client capability list a chat turn of the session carries.
  virtual QJsonArray clientCapabilities(const QString& sessionId) = 0;

  // The shell.
  virtual void closeAllCenters() = 0;
  virtual void openMainWindow() = 0;
  // The main window's frame while it is on screen.
  virtual std::optional<QRect> mainWindowFrame() = 0;
  // A warning bubble for three seconds.
  virtual void toast(const QString& message) = 0;

  // Document chats and attachments.
  // The document chat's view beside an editor in a window; none: a notice stands in.
  virtual QWidget* documentChatView(OfficeDocumentChat& chat) = 0;
  // A new host of the service's web chat for a document chat; none: a chat without a page.
  virtual EmbeddedWebHost* documentChatHost() = 0;
  // A chat attachment's local copy (url, name, reference id, account scope, size limit);
  // `done` gets the path, or none with the error text.
  virtual void fetchAttachment(
      const QUrl& url, const QString& name, const QString& refId, const QString& scope,
      qint64 limit,
      std::function<void(const std::optional<QString>& path, const QString& error)> done) = 0;
};

// No app around: nobody is signed in, there is no session and none can be made, the shell's
// calls do nothing, document chats have no page or view, and attachments cannot be fetched.
class NullOfficeWorkspaceNeighbours : public OfficeWorkspaceNeighbours {
 public:
  bool isAuthenticated() override { return false; }
  std::optional<QString> currentSessionId() override { return std::nullopt; }
  bool hasConversation(const QString&) override { return false; }
  void createConversation(std::function<void(std::optional<QString>)> done) override {
    done(std::nullopt);
  }
  void switchToSession(const QString&) override {}
  void renameConversation(const QString&, const QString&) override {}
  QJsonArray clientCapabilities(const QString&) override { return {}; }
  void closeAllCenters() override {}
  void openMainWindow() override {}
  std::optional<QRect> mainWindowFrame() override { return std::nullopt; }
  void toast(const QString&) override {}
  QWidget* documentChatView(OfficeDocumentChat&) override { return nullptr; }
  EmbeddedWebHost* documentChatHost() override { return nullptr; }
  void fetchAttachment(
      const QUrl&, const QString&, const QString&, const QString&, qint64,
      std::function<void(const std::optional<QString>&, const QString&)> done) override {
    done(std::nullopt, QStringLiteral("附件下载不可用"));
  }
};

using OfficeWorkspaceNeighboursPort =
    Port<OfficeWorkspaceNeighbours, NullOfficeWorkspaceNeighbours>;
