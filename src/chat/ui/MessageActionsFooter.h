#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/ui/MessageActions.h"
#include "ui/KitMenu.h"

#include <QWidget>

#include <memory>
#include <optional>

class CardOutcomes;
class CopyFeedback;
class QHBoxLayout;
class ThemeManager;

// The footer under a finished message: its status (time, completion time or the wait for the
// service), the data-answer badge, and the hover actions, rating, regenerate and model name.
// The row passes the message and what it knows of the list, sets the hover state, and shows
// `makeMenu()` as its context menu; the actions go through `MessageActions`.
class MessageActionsFooter : public QWidget {
  Q_OBJECT

 public:
  struct Inputs {
    ChatMessage message;
    bool isLastAssistant = false;
    std::optional<QString> activeAgentId;
    QString timeText;  // the row's time of the message
    // The engine's card decisions: while a card of the reply waits, the status says so.
    std::shared_ptr<CardOutcomes> cardOutcomes;
  };
  // The models the conversations offer, read when the footer or menu is built.
  struct Models {
    QList<SelectableModel> selectable;
    QList<ModelVendorGroup> vendors;
  };

  MessageActionsFooter(Inputs inputs, const ThemeManager& theme, const MessageActions& actions,
                       std::function<Models()> models, QWidget* parent = nullptr);

  void setInputs(Inputs inputs);
  void setHovered(bool hovered);
  // Follows the pointer over `row` (the whole message row) for the hover state.
  void watchHover(QWidget* row);
  bool isHovered() const { return hovered_; }
  bool canRegenerate() const;

  // The parts on screen, in order.
  QList<MessageActionRules::FooterPart> parts() const { return parts_; }
  // The control of a part (a button or label), or none when it is not shown.
  QWidget* partWidget(MessageActionRules::FooterPart part) const;

  // The row's context menu; the caller owns it.
  KitMenu* makeMenu(QWidget* parent) const;
  void copyMessage(bool withDetails);
  CopyFeedback& copyFeedback() const { return *copied_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void watchCards();

  Inputs in_;
  const ThemeManager& theme_;
  const MessageActions& actions_;
  std::function<Models()> models_;
  CopyFeedback* copied_;
  bool hovered_ = false;
  QHBoxLayout* row_;
  QList<MessageActionRules::FooterPart> parts_;
  QList<QWidget*> partWidgets_;
  QMetaObject::Connection cardsWatch_;
  bool shownAwaiting_ = false;
};
