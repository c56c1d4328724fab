#pragma once

#include "chat/engine/ChatTurnInput.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <optional>
#include <utility>

// The JSON body of a chat turn's request, built from its gathered input. Pure: the same input
// gives the same body, on any thread.
namespace ChatTurnBody {

inline constexpr int localMaxTokens = 8192;

QJsonObject build(const ChatTurnInput& input);

// The turn's attachments split into those sent inline, in order, and the asset references of
// the others, as {"kind", "refId"} objects.
std::pair<QList<MessageAttachment>, QJsonArray> splitAssetRefs(
    const QList<MessageAttachment>& attachments);
// The image or document block of one inline attachment; by address when it was uploaded.
QJsonObject inlineAttachmentBlock(const MessageAttachment& attachment,
                                  const std::optional<QString>& uploadedURL);
// The "messages" array: the history, then the turn's own message.
QJsonArray messageList(const ChatTurnInput& input);
// The sections of "extra_context" (the present ones, joined with a blank line); none when
// there is none.
std::optional<QString> extraContext(const ChatTurnInput& input);
std::optional<QString> identitySection(const std::optional<QString>& userName,
                                       const std::optional<QString>& userUnionId);
QString pageSection(const ChatTurnPage& page, ChatTurnInput::Agent agent);
QString pageToolLine(const QJsonObject& tool);
QString folderSection(const QString& folderPath, const std::optional<QString>& folderContext);
QString excelSection(const QString& excelFilePath);

}  // namespace ChatTurnBody
