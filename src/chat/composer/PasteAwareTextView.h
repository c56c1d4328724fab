#pragma once

#include <QPointer>
#include <QStringList>
#include <QTextEdit>

#include <functional>
#include <optional>

class ChatLongPastePreview;
class QImage;
class QMimeData;

// The composer's message editor: Return sends, Shift-Return (or Alt-Return) breaks the line,
// and while the mention or slash list is open the arrows, Return and Escape drive that list. An
// input method composes without sending. Pasted and dropped images and files do not become
// text but go to the composer; a long paste becomes one chip that carries its full text. The
// editor's text towards the composer is always the full text.
class PasteAwareTextView : public QTextEdit {
  Q_OBJECT

 public:
  struct Callbacks {
    std::function<void()> onSubmit;
    // Image data pasted or dropped.
    std::function<void(const QImage& image)> onPasteImage;
    // An image file pasted (it becomes an image without its file name).
    std::function<void(const QString& path)> onPasteImageFile;
    // Any other file pasted, and every file dropped.
    std::function<void(const QString& path)> onPasteFile;
    std::function<void()> onMentionMoveUp;
    std::function<void()> onMentionMoveDown;
    std::function<void()> onMentionConfirm;
    std::function<void()> onMentionCancel;
    // Whether files and pictures dropped on the editor are taken; refused otherwise.
    bool takesDrops = true;
  };

  // Pasted files with these extensions (lower-cased) are images.
  static const QStringList imageFileExtensions;

  explicit PasteAwareTextView(QWidget* parent = nullptr);

  void setCallbacks(Callbacks callbacks) { callbacks_ = std::move(callbacks); }
  // For owners that add their own handlers (the composer lists' keys) after the view's.
  Callbacks& callbacks() { return callbacks_; }
  void setMentionActive(bool active) { mentionActive_ = active; }

  // The full text: every chip replaced by its paste.
  QString fullText() const;
  // Brings the editor to `text` from outside: an empty text clears it; a different text is
  // rebuilt with its known pastes as chips and the caret at the end; an equal one changes
  // nothing (caret and selection stay). Ignored while an input method composes.
  void setFullText(const QString& text);

  bool isComposing() const { return composing_; }
  const QStringList& knownPastes() const { return knownPastes_; }
  // Inserts a chip for `text` at the caret; false when the editor is read-only.
  bool insertLongPasteChip(const QString& text);
  // Removes the chip with this serial (see LongPasteChip::serial); false when it is gone.
  bool removeChip(int serial);
  // The chip under a point of the viewport: its serial and its rectangle in the viewport.
  std::optional<std::pair<int, QRect>> chipAt(const QPoint& viewportPoint) const;
  // The chip preview that is open, if any.
  ChatLongPastePreview* openPreview() const;

 Q_SIGNALS:
  // The user changed the text (not emitted while an input method composes, nor for
  // setFullText).
  void textEdited(const QString& fullText);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool canInsertFromMimeData(const QMimeData* source) const override;
  void insertFromMimeData(const QMimeData* source) override;
  QMimeData* createMimeDataFromSelection() const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool refusesDrop(const QMimeData* data) const;
  // Takes a drag of files (when they can be pasted) or of an image as a copy; false for any
  // other drag, which the text edit handles.
  bool acceptsAsPaste(QDragMoveEvent* event) const;

 private:
  void handleTextChanged();
  void rememberPaste(const QString& text);
  QTextCharFormat typingFormat() const;
  // File paths of a drag or paste (local files only).
  static QStringList localFiles(const QMimeData* source);

  Callbacks callbacks_;
  bool mentionActive_ = false;
  bool composing_ = false;
  bool applying_ = false;
  QStringList knownPastes_;
  QPointer<ChatLongPastePreview> preview_;
};
