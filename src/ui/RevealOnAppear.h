#pragma once

#include <QObject>

class QWidget;
class SystemAppearance;

// Brings content in the first time it is shown: from transparent and 6 pixels low to its
// place, over 0.25 s with an ease-out curve. Content that is not enabled for it, or shown while
// the desktop asks for reduced motion, is simply visible. Later showings of the same content
// do not hide it again.
class RevealOnAppear : public QObject {
  Q_OBJECT

 public:
  static constexpr int durationMs = 250;
  static constexpr qreal hiddenOffset = 6;

  // Installs the reveal on `content`, which owns it.
  static RevealOnAppear* install(QWidget* content, bool enabled = true);
  static RevealOnAppear* install(QWidget* content, bool enabled, const SystemAppearance& system);

  // Whether the content has appeared once.
  bool shown() const { return shown_; }
  // The content's present opacity and downward offset.
  qreal opacity() const;
  qreal offset() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  RevealOnAppear(QWidget* content, bool enabled, const SystemAppearance& system);

  QWidget* content_;
  bool enabled_;
  const SystemAppearance& system_;
  bool shown_ = false;
};
