#pragma once

#include "chat/engine/ChatMessage.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

// What one message row is drawn from. Rows compare by the message, whether it is the last
// assistant message and the active expert; the rest follows along.
struct ChatRowInputs {
  ChatMessage message;
  bool isLastAssistant = false;
  std::optional<QString> activeAgentId;
  std::optional<QString> sessionId;  // the session that holds the message
  int availableWidth = 0;            // the list's width for its rows; 0 for no limit
  bool hovered = false;

  bool sameRow(const ChatRowInputs& other) const {
    return message == other.message && isLastAssistant == other.isLastAssistant &&
           activeAgentId == other.activeAgentId && sessionId == other.sessionId;
  }
};

// A piece of a row that another part of the chat supplies (sent attachments and thumbnails,
// a folding text, the footer with the message actions). The row hands it every change of its
// inputs; a piece with nothing to show hides itself.
class ChatRowPiece : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;
  virtual void setRow(const ChatRowInputs& inputs) = 0;
};

// The makers of a row's pieces. Each is optional: without one the row uses its own plain
// piece (attachment names, the user's text in a bubble, the assistant's text, the time).
struct ChatRowParts {
  using Maker = std::function<ChatRowPiece*(const ChatRowInputs& inputs, QWidget* parent)>;

  // The message's images and files, above its text.
  Maker attachments;
  // The user's text.
  Maker userText;
  // An assistant reply that has no content blocks, drawn from the message's text.
  Maker assistantText;
  // Under a message that no longer streams: the actions and the time.
  Maker footer;
  // The signed-in user's name; its first character stands in for the avatar.
  std::function<std::optional<QString>()> userName;
};
