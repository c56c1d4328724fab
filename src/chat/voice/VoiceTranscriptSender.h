#pragma once

#include <QObject>
#include <QString>

class AppState;
class ConversationService;
class WebSocketChatService;

// Where the chat column sends a dictated turn: to the shown session's agent as it is, or,
// with no session open, to a new session first; the composer's own text is left alone.
class VoiceTranscriptSender : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    AppState& state;
    WebSocketChatService& engine;
    ConversationService& conversations;
  };

  explicit VoiceTranscriptSender(Environment environment, QObject* parent = nullptr);

  void sendTranscript(const QString& text);

 private:
  void sendToCurrentSession(const QString& text);

  Environment env_;
};
