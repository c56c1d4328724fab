#pragma once

#include "chat/list/ChatRowParts.h"

#include <QHash>
#include <QList>
#include <QWidget>

class LiveStatusLine;
class QBoxLayout;
class QVBoxLayout;
struct ChatRowContext;

// One row of the chat: a message of the user (a bubble on the right, the user's avatar beside
// it) or of the assistant (the avatar on the left, then the reply's ordered pieces: text,
// thinking and tool activity, confirmation and file-change cards). Under a finished message
// stands the footer; under a streaming reply without live activity, the live status line.
// Pieces of a reply are kept by their id across updates, so what the user opened stays open.
class ChatBubbleView : public QWidget {
  Q_OBJECT

 public:
  ChatBubbleView(const ChatRowInputs& inputs, const ChatRowContext& context,
                 const ChatRowParts& parts, QWidget* parent = nullptr);

  // Redraws only when the row's message, last-assistant flag or expert changed, or the width.
  void setInputs(const ChatRowInputs& inputs);
  const ChatRowInputs& inputs() const { return inputs_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // What the row shows now, for its owners and tests.
  QList<QWidget*> itemViews() const { return ordered_; }
  LiveStatusLine* liveStatusLine() const { return liveLine_; }
  ChatRowPiece* footer() const { return footer_; }
  ChatRowPiece* textPiece() const { return textPiece_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh();
  void refreshItems();
  QWidget* makeAvatar(bool user);

  ChatRowInputs inputs_;
  const ChatRowContext& context_;
  const ChatRowParts& parts_;
  QVBoxLayout* column_;
  ChatRowPiece* attachments_;
  ChatRowPiece* textPiece_;
  QWidget* itemsHost_ = nullptr;
  QVBoxLayout* itemsLayout_ = nullptr;
  QHash<QString, QWidget*> views_;
  QList<QWidget*> ordered_;
  ChatRowPiece* footer_;
  LiveStatusLine* liveLine_ = nullptr;
};
