#pragma once

#include <QFrame>

#include <functional>

class QPlainTextEdit;
class QPushButton;

// The popup of a long-paste chip: the full text to read and select, a button that copies it
// and one that removes the chip. It closes when the user clicks elsewhere.
class ChatLongPastePreview : public QFrame {
  Q_OBJECT

 public:
  ChatLongPastePreview(const QString& fullText, std::function<void()> onRemove,
                       QWidget* parent = nullptr);

  // Opens below `anchor` (global coordinates of the chip).
  void showBelow(const QRect& anchor);

  QPlainTextEdit* textView() const { return text_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* removeButton() const { return remove_; }

 private:
  QPlainTextEdit* text_;
  QPushButton* copy_;
  QPushButton* remove_;
};
