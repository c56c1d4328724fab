#pragma once

#include "chat/ui/AttachmentKind.h"
#include "state/MessageImage.h"

#include <QWidget>

class ThemeManager;

// A file sent with a message, under the message: a coloured kind tile, the name and a line of
// kind and size, and an arrow. A click on a card that can open (a local path or bytes) emits
// openRequested, which the row connects to the attachment opener; a card that cannot open is
// dimmed, shows a warning symbol and ignores clicks.
class SentAttachmentCard : public QWidget {
  Q_OBJECT

 public:
  SentAttachmentCard(const MessageImage& attachment, const ThemeManager& theme,
                     QWidget* parent = nullptr);

  const MessageImage& attachment() const { return attachment_; }
  AttachmentKind kind() const { return kind_; }
  bool canOpen() const;
  QString title() const;
  QString detailText() const;
  QString helpText() const;
  QString trailingSymbol() const;
  bool isHovered() const { return hovered_; }

  QSize sizeHint() const override;

 Q_SIGNALS:
  void openRequested(const MessageImage& attachment);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  MessageImage attachment_;
  const ThemeManager& theme_;
  AttachmentKind kind_;
  bool hovered_ = false;
};
