#pragma once

#include "ui/HoverFade.h"

#include "ui/KitSymbolButton.h"

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

class AttachmentPreviewCard;
class ComposerModel;
class PasteAwareTextView;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class ThemeManager;

// The composer's input box at the foot of the chat column: the row of pending attachments,
// the message editor and, once given, the toolbar under it (which then carries the send
// button), in one rounded box whose border strengthens while a text field is edited or the
// pointer rests on it. In voice mode the voice bar takes the editor's and the toolbar's place.
// It shows a ComposerModel and reports the user's input to it; the rules are the model's.
class ChatComposerView : public QWidget {
  Q_OBJECT

 public:
  ChatComposerView(ComposerModel& model, ThemeManager& theme, QWidget* parent = nullptr);

  PasteAwareTextView* editor() const { return editor_; }
  KitSymbolButton* sendButton() const { return send_; }
  QScrollArea* attachmentRow() const { return attachmentRow_; }
  QList<AttachmentPreviewCard*> cards() const;

  // The toolbar goes under the editor and takes over sending: the box's own send button goes.
  void setToolbar(QWidget* toolbar);
  // The voice bar, shown instead of the editor and the toolbar while voice mode is on.
  void setVoiceBar(QWidget* bar);
  void setVoiceMode(bool on);
  // Pending attachment cards of another view, in place of the box's own row.
  void setAttachmentCards(QWidget* cards);
  // A row of chips above the editor (mentioned files, persona documents, the project folder).
  void addChipRow(QWidget* row);
  bool inputHovered() const { return hover_->isHovering(); }
  bool inputFocused() const { return focused_; }
  double borderOpacity() const;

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
  KitSymbolButton* send_;
  QVBoxLayout* column_ = nullptr;
  QWidget* inputRow_ = nullptr;
  QWidget* toolbar_ = nullptr;
  QWidget* voiceBar_ = nullptr;
  int chipRows_ = 0;
  QWidget* externalCards_ = nullptr;
  bool voiceMode_ = false;
  HoverFade* hover_ = nullptr;
  bool focused_ = false;
};
