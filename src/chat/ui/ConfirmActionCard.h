#pragma once

#include "chat/engine/ConfirmActionData.h"
#include "chat/ui/ChatCardOutcomes.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ChatCardFrame;
class QTimer;
class QVBoxLayout;
struct ChatRowContext;
struct ConfirmOutcome;

// The card of a confirmation request inside an assistant reply: what will run, a countdown
// when the request has a time limit, "确认" and "取消", and afterwards the outcome in place of
// the buttons. The choice goes to the service for the session of the message that holds the
// card. The outcome is kept in the context's card outcomes under `cardKey`, so a card built
// again for the same block shows it. A card from the service's history that the book has no
// decision for offers its buttons only where it may still wait (CardOutcomes::mayWait);
// elsewhere it says that this computer holds no record of it.
class ConfirmActionCard : public QWidget {
  Q_OBJECT

 public:
  using CardState = ChatCardOutcomes::Confirm::State;

  static constexpr int maxWidth = 360;

  ConfirmActionCard(const ConfirmActionData& action, std::optional<QString> sessionId,
                    const ChatRowContext& context, const QString& cardKey,
                    QWidget* parent = nullptr);

  // Where the card stands: drawn from the history (not streamed here), on the session's newest
  // reply.
  void setPlace(bool fromHistory, bool onNewestReply);

  void confirm();
  void cancel();
  void tick(const QDateTime& now);
  void applyResult(const ConfirmOutcome& outcome);
  // The outcome a reply of the service leaves the card in.
  static ChatCardOutcomes::Confirm afterReply(const ConfirmOutcome& outcome);

  CardState state() const { return outcome().state; }
  QString resultMessage() const { return outcome().message; }
  std::optional<qint64> secondsLeft() const;
  // "service · subcommand", either alone, or none.
  static std::optional<QString> commandLine(const ConfirmActionData& action);
  // The texts the card shows now (title, countdown, outcome lines), for tests.
  QStringList shownTexts() const;
  bool confirmEnabled() const;
  bool cancelEnabled() const;

 private:
  ChatCardOutcomes::Confirm outcome() const;
  void record(CardState state, const QString& message);
  void rebuild();

  ConfirmActionData action_;
  std::optional<QString> sessionId_;
  const ChatRowContext& context_;
  std::shared_ptr<ChatCardOutcomes> outcomes_;
  QString key_;
  bool fromHistory_ = false;
  bool onNewestReply_ = true;
  QDateTime now_;
  QTimer* ticker_;
  ChatCardFrame* frame_;
  QWidget* body_ = nullptr;
  QWidget* confirmButton_ = nullptr;
  QWidget* cancelButton_ = nullptr;
};
