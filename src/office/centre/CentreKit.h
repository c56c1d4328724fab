#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;

// The few pieces the centre's views draw with: the platform's text styles in the app font and
// labels of text and of a symbol.
namespace CentreKit {

enum class TextStyle { body, callout, subheadline, footnote, headline, title3, caption2 };
QFont textFont(TextStyle style, QFont::Weight weight = QFont::Normal);

void setTextColor(QWidget* widget, const QColor& color);
QLabel* textLabel(const QString& content, const QFont& font, QWidget* parent, bool wraps = false);
// A symbol of the icon set, `size` pixels square.
QLabel* symbol(QWidget* parent);
void setSymbol(QLabel* label, const QString& name, const QColor& color, int size);
// `color` at `opacity` of its own alpha.
QColor faded(QColor color, qreal opacity);

}  // namespace CentreKit

// A borderless button drawn by its owner that knows whether the pointer is over it, and
// repaints when that changes.
class CentreHoverButton : public QAbstractButton {
  Q_OBJECT

 public:
  using QAbstractButton::QAbstractButton;
  bool isHovered() const { return hovered_; }

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool hovered_ = false;
};
