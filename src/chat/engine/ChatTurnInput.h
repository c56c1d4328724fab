#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/ChatTurnPage.h"
#include "chat/engine/MessageAttachment.h"

#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// Everything the body of one chat turn's request is made of, gathered by the engine before it
// builds the body. The two kinds of turn share most keys; the local agent's turn adds its
// folder and spreadsheet sections and a few keys of its own.
struct ChatTurnInput {
  enum class Agent { server, local };

  Agent agent = Agent::server;
  QString msgId;  // the assistant placeholder; its user message is msgId + "-user"
  std::optional<QString> sessionId;
  QString text;
  QList<MessageAttachment> attachments;
  // Attachment id to its object-storage address; an attachment without one goes inline.
  QHash<QString, QString> uploadedURLs;
  // The messages of the turn's own session; the finished ones other than the turn's own are
  // history.
  QList<ChatMessage> history;

  // Sections of "extra_context", in their order.
  std::optional<QString> officeContext;
  std::optional<QString> userName;
  std::optional<QString> userUnionId;
  QString memory;
  std::optional<QString> folderPath;     // local turn
  std::optional<QString> folderContext;  // local turn: the folder's index text
  std::optional<QString> excelFilePath;  // local turn
  std::optional<ChatTurnPage> page;

  std::optional<QString> stableContext;
  std::optional<QString> forcedSkillId;
  std::optional<QVariantMap> forcedSkillArgs;
  std::optional<QList<qint64>> personaDocRefs;
  QJsonArray clientCaps;
  bool voiceMode = false;
  std::optional<bool> cloudPCAllowed;
  std::optional<QString> confirmContinuation;
  QString businessModule;  // local turn: "folder_session", "excel_session" or "chat"
};
