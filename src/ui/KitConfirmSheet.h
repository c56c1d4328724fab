#pragma once

#include <QWidget>

#include <functional>

class KitButton;
class QLabel;

// The kit's confirmation, in place of a message box: a card over a dimmed window with a title,
// a message, a cancel and a confirm button (in the destructive colour for a destructive
// action). It runs no event loop of its own: the answer arrives through `finished` and the
// completion, once, after which the sheet deletes itself. Focus starts on cancel, Tab stays
// inside the card, and Escape cancels. A sheet destroyed with its window before an answer
// calls nothing.
class KitConfirmSheet : public QWidget {
  Q_OBJECT

 public:
  struct Texts {
    QString title;
    QString message;
    QString confirm;
    QString cancel;
    bool isDestructive = false;
    // Shown alone on one fixed-width line below the message, its middle elided where it is too
    // long (the whole text is the line's tooltip); empty: no such line.
    QString detail;
  };
  using Completion = std::function<void(bool confirmed)>;

  // A sheet over `parent`'s window; `open` shows it.
  KitConfirmSheet(QWidget* parent, Texts texts);

  // Opens a sheet over `parent`'s window and calls `done` with the answer. Returns the sheet,
  // which lives until it is answered.
  static KitConfirmSheet* ask(QWidget* parent, const Texts& texts, Completion done);

  void open();
  void confirm() { finish(true); }
  void cancel() { finish(false); }

  KitButton* confirmButton() const { return confirm_; }
  KitButton* cancelButton() const { return cancel_; }
  // The card (without the dimmed backdrop), in the sheet's coordinates.
  QRect cardGeometry() const;

 Q_SIGNALS:
  void finished(bool confirmed);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish(bool confirmed);

  QWidget* card_;
  QLabel* title_;
  QLabel* message_;
  QLabel* detail_;
  KitButton* cancel_;
  KitButton* confirm_;
  bool answered_ = false;
};
