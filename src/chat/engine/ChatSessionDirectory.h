#pragma once

#include "chat/engine/LocalSessionBinding.h"
#include "chat/engine/SessionFolderEntry.h"

#include <QString>

#include <optional>

// What the engine asks of the session list (the conversation service and the session-folder
// registry). Without it no session is listed: turns go to the server agent, tool calls have no
// folder, and nothing is reloaded.
class ChatSessionDirectory {
 public:
  virtual ~ChatSessionDirectory() = default;

  // The project container of a session's listed conversation (none: not listed or no project).
  virtual std::optional<QString> containerId(const QString& sessionId) const = 0;
  // The folder and spreadsheet of the listed conversation (none: not listed). It decides which
  // turns go to the local agent.
  virtual std::optional<LocalSessionBinding> localBinding(const QString& sessionId) const = 0;
  // A tool call's folder: seeds the registry from the listed conversation, then answers the
  // registry's entry (none: no entry).
  virtual std::optional<SessionFolderEntry> seededFolder(const QString& sessionId) = 0;
  // The folder of a loaded project (none: none).
  virtual std::optional<QString> projectFolder(const QString& containerId) const = 0;
  // Why a tool call may not use `folder` on this computer (the service named it and the user
  // never bound or allowed it here, or it is a system or protected folder); none: it may.
  virtual std::optional<QString> folderRefusal(const QString& folder) const = 0;
  // The figures the log quotes when a session is unknown.
  virtual qsizetype folderEntryCount() const = 0;
  virtual qsizetype conversationCount() const = 0;

  // The model a session's replies are credited to (its own choice, else the default; none: the
  // reply keeps what it has), and forgetting the choice once the service no longer has it.
  virtual std::optional<QString> creditedModel(const QString& sessionId) const = 0;
  virtual void forgetSessionModel(const QString& sessionId) = 0;
  // Asks the service for the title it gave a session that still has the placeholder.
  virtual void refreshPlaceholderTitle(const QString& sessionId, const QString& firstUserText) = 0;
  // Reloads the shown session's first page; the second form until the settled round landed.
  virtual void reloadShownMessages() = 0;
  virtual void reloadShownMessagesUntilLanded(const QString& sessionId, int attempt) = 0;
};

class NullChatSessionDirectory final : public ChatSessionDirectory {
 public:
  std::optional<QString> containerId(const QString&) const override { return std::nullopt; }
  std::optional<LocalSessionBinding> localBinding(const QString&) const override {
    return std::nullopt;
  }
  std::optional<SessionFolderEntry> seededFolder(const QString&) override { return std::nullopt; }
  std::optional<QString> projectFolder(const QString&) const override { return std::nullopt; }
  std::optional<QString> folderRefusal(const QString&) const override {
    return QStringLiteral("本机没有会话列表，无法确认这个文件夹是在这台电脑上选的");
  }
  qsizetype folderEntryCount() const override { return 0; }
  qsizetype conversationCount() const override { return 0; }
  std::optional<QString> creditedModel(const QString&) const override { return std::nullopt; }
  void forgetSessionModel(const QString&) override {}
  void refreshPlaceholderTitle(const QString&, const QString&) override {}
  void reloadShownMessages() override {}
  void reloadShownMessagesUntilLanded(const QString&, int) override {}
};
