#pragma once

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <utility>

// One message of the presentation chat (the infographic chat keeps its conversation in the
// same type). Failures begin with "❌"; they and client notices (`isSystem`) never reach the
// agent or a transcript.
struct PPTChatMessage {
  enum class Role { user, assistant };

  QUuid id = QUuid::createUuid();
  Role role = Role::user;
  QString text;
  QImage image;
  bool isStreaming = false;
  bool isInitialGeneration = false;
  bool isSystem = false;
  QDateTime timestamp = QDateTime::currentDateTimeUtc();

  static PPTChatMessage make(Role role, const QString& text, bool isSystem = false,
                             bool isStreaming = false) {
    PPTChatMessage message;
    message.role = role;
    message.text = text;
    message.isSystem = isSystem;
    message.isStreaming = isStreaming;
    return message;
  }

  bool isFailure() const { return text.startsWith(QStringLiteral("❌")); }
  // Whether it reaches the agent and a transcript: some text, neither a notice nor a failure.
  bool takesPart() const { return !text.isEmpty() && !isSystem && !isFailure(); }

  // The messages that take part as "用户：…" and "助手：…" lines; the first user message is
  // `enrichedFirstUser` when there is one (the text with the documents it linked read in).
  static QString transcript(const QList<PPTChatMessage>& list,
                            const std::optional<QString>& enrichedFirstUser) {
    QStringList lines;
    bool firstUserSeen = false;
    for (const PPTChatMessage& message : list) {
      if (!message.takesPart()) continue;
      const bool user = message.role == Role::user;
      QString text = message.text;
      if (user && !std::exchange(firstUserSeen, true) && enrichedFirstUser)
        text = *enrichedFirstUser;
      lines.append((user ? QStringLiteral("用户") : QStringLiteral("助手")) + QStringLiteral("：") +
                   text);
    }
    return lines.join(u'\n');
  }

  friend bool operator==(const PPTChatMessage&, const PPTChatMessage&) = default;
};

// Where the presentation chat stands.
enum class PPTPhase { planning, chatting, generating, reviewing, modifying };
