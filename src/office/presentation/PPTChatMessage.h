#pragma once

#include <QDateTime>
#include <QImage>
#include <QString>
#include <QUuid>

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

  friend bool operator==(const PPTChatMessage&, const PPTChatMessage&) = default;
};

// Where the presentation chat stands.
enum class PPTPhase { planning, chatting, generating, reviewing, modifying };
