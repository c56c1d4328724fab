#pragma once

#include "ui/HoverFade.h"

#include "chat/engine/MessageAttachment.h"

#include <QWidget>

#include <functional>

class QToolButton;
class ThemeManager;

// One pending attachment above the editor: an image with a decoded preview as a 56-point
// thumbnail, any other attachment as a tile tinted by its kind with its name and a detail
// line. Its remove button calls `onRemove`; the card never changes the pending list itself.
class AttachmentPreviewCard : public QWidget {
  Q_OBJECT

 public:
  AttachmentPreviewCard(const MessageAttachment& attachment, ThemeManager& theme,
                        std::function<void()> onRemove, QWidget* parent = nullptr);

  // The kind's label, then " · " and the size when there is one (the bytes held, else the
  // size the service gave).
  static QString detailText(const MessageImage& image);
  // The name shown: the file name, else the label of the kind its MIME type names.
  static QString titleText(const MessageImage& image);

  const MessageAttachment& attachment() const { return attachment_; }
  bool isThumbnail() const { return attachment_.preview.has_value(); }
  QToolButton* removeButton() const { return remove_; }
  bool hovered() const { return hover_->isHovering(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int textColumnWidth() const;

  MessageAttachment attachment_;
  ThemeManager& theme_;
  QToolButton* remove_;
  HoverFade* hover_ = nullptr;
};
