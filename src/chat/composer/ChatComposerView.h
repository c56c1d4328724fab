#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class AttachmentPreviewCard;
class ComposerModel;
class PasteAwareTextView;
class QHBoxLayout;
class QScrollArea;
class ThemeManager;

// The composer's round send button: an arrow on the theme's primary colour, grey while there
// is nothing to send.
class ComposerSendButton : public QAbstractButton {
  Q_OBJECT

 public:
  explicit ComposerSendButton(ThemeManager& theme, QWidget* parent = nullptr);
  QSize sizeHint() const override { return {32, 32}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
};

// The composer at the foot of the chat column: the row of pending attachments, the message
// editor and the send button, in one rounded box. It shows a ComposerModel and reports the
// user's input to it; the rules are the model's.
class ChatComposerView : public QWidget {
  Q_OBJECT

 public:
  ChatComposerView(ComposerModel& model, ThemeManager& theme, QWidget* parent = nullptr);

  PasteAwareTextView* editor() const { return editor_; }
  ComposerSendButton* sendButton() const { return send_; }
  QScrollArea* attachmentRow() const { return attachmentRow_; }
  QList<AttachmentPreviewCard*> cards() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  // A click anywhere in the box, also below a short text, puts the caret in the editor.
  void mousePressEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void syncText();
  void syncAttachments();
  void syncPlaceholder();
  void syncSendState();
  void fitEditorHeight();

  ComposerModel& model_;
  ThemeManager& theme_;
  QScrollArea* attachmentRow_;
  QWidget* cardStrip_;
  QHBoxLayout* cardLayout_;
  PasteAwareTextView* editor_;
  ComposerSendButton* send_;
};
