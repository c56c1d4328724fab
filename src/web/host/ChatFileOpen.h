#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

class QJsonObject;
struct AssetFilePreviewRequest;
struct WebPageNeighbours;
struct WebPageServices;

// Opens a chat attachment for the page of the session shown in the chat, and answers with the
// "chat.file.result" payload once (ok, or the error text): copied through `services`' downloads
// under a bare name while the container is on, a device token is held and the session is shown,
// then, once the tenant, the token and the session are checked again, opened in the office
// editor, or else in a tab of the session's side panel.
void openChatFile(const QMap<QString, QString>& payload, const WebPageServices& services,
                  const WebPageNeighbours& neighbours,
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
