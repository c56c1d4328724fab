#pragma once

#include "chat/engine/ConfirmActionData.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <optional>

class ChatCardFrame;
class QTimer;
class QVBoxLayout;
struct ChatRowContext;
struct ConfirmOutcome;

// The card of a confirmation request inside an assistant reply: what will run, a countdown
// when the request has a time limit, "确认" and "取消", and afterwards the outcome in place of
// the buttons. The choice goes to the service for the session of the message that holds the
// card; the outcome lives in the card only.
class ConfirmActionCard : public QWidget {
  Q_OBJECT

 public:
  enum class CardState { pending, loading, succeeded, failed, cancelled, expired };

  static constexpr int maxWidth = 360;

  ConfirmActionCard(const ConfirmActionData& action, std::optional<QString> sessionId,
                    const ChatRowContext& context, QWidget* parent = nullptr);

  void confirm();
  void cancel();
  void tick(const QDateTime& now);
  void applyResult(const ConfirmOutcome& outcome);

  CardState state() const { return state_; }
  const QString& resultMessage() const { return resultMessage_; }
  std::optional<qint64> secondsLeft() const;
  // "service · subcommand", either alone, or none.
  static std::optional<QString> commandLine(const ConfirmActionData& action);
  // The texts the card shows now (title, countdown, outcome lines), for tests.
  QStringList shownTexts() const;
  bool confirmEnabled() const;
  bool cancelEnabled() const;

 private:
  void rebuild();

  ConfirmActionData action_;
  std::optional<QString> sessionId_;
  const ChatRowContext& context_;
  CardState state_ = CardState::pending;
  QString resultMessage_;
  QDateTime now_;
  QTimer* ticker_;
  ChatCardFrame* frame_;
  QWidget* body_ = nullptr;
  QWidget* confirmButton_ = nullptr;
  QWidget* cancelButton_ = nullptr;
};
