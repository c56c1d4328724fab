#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class OfficeAttachmentCache;
class QJsonObject;
struct AssetFilePreviewRequest;

// What a page's "chat.file.open" needs of the app.
struct ChatFileOpenEnvironment {
  bool containerEnabled = true;
  std::function<std::optional<QString>()> currentSessionId;
  std::function<std::optional<QString>()> tenantCode;
  std::function<std::optional<QString>()> deviceToken;
  std::function<QString()> accountScope;
  OfficeAttachmentCache* downloads = nullptr;
  // Opens an office file; `done` gets the error text, empty when it opened. False when no
  // editor takes it (`done` is then not called): the file opens in a tab.
  std::function<bool(const QString& path, std::function<void(const QString& error)> done)>
      openOffice;
  std::function<void(const QString& sessionId, const QString& path)> openFileTab;
};

// Opens a chat attachment for the page of the session shown in the chat, and answers with the
// "chat.file.result" payload once (ok, or the error text).
void openChatFile(const QMap<QString, QString>& payload, const ChatFileOpenEnvironment& env,
                  std::function<void(const QJsonObject& answer)> answer);

// A document chat's "chat.file.open": the payload read as a file request (else "附件地址无效")
// and handed to the chat's own opener, whose `done` gets the error text, empty once it opened.
using DocumentChatFileOpener =
    std::function<void(const QString& sessionId, const AssetFilePreviewRequest& request,
                       std::function<void(const QString& error)> done)>;
void openDocumentChatFile(const QMap<QString, QString>& payload,
                          const DocumentChatFileOpener& opener,
                          std::function<void(const QJsonObject& answer)> answer);

// The "chat.file.result" payload: ok, or not ok with the error text.
QJsonObject chatFileResult(const QString& requestId, const QString& error);
