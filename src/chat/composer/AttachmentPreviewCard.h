#pragma once

#include "chat/engine/MessageAttachment.h"

#include <QWidget>

#include <functional>

class QToolButton;
class ThemeManager;

// One pending attachment above the editor: an image as a 56-point thumbnail, any other file as
// a card with its kind's icon, its name and its size. Its remove button calls `onRemove`; the
// card never changes the pending list itself.
class AttachmentPreviewCard : public QWidget {
  Q_OBJECT

 public:
  AttachmentPreviewCard(const MessageAttachment& attachment, ThemeManager& theme,
                        std::function<void()> onRemove, QWidget* parent = nullptr);

  const MessageAttachment& attachment() const { return attachment_; }
  bool isThumbnail() const { return attachment_.preview.has_value(); }
  QToolButton* removeButton() const { return remove_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MessageAttachment attachment_;
  ThemeManager& theme_;
  QToolButton* remove_;
};
