#include "ui/KitElidedText.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace {

const char* const kModeProperty = "kitElideMode";

Qt::TextElideMode modeOf(const QLabel* label) {
  const QVariant mode = label->property(kModeProperty);
  return mode.isValid() ? Qt::TextElideMode(mode.toInt()) : Qt::ElideNone;
}

// Draws the label's text cut to its width in place of QLabel's own paint, and keeps the
// tooltip to the cut's state; the label's text stays whole for its size hint.
class ElidingPaint : public QObject {
 public:
  explicit ElidingPaint(QLabel* label) : QObject(label), label_(label) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != label_) return false;
    switch (event->type()) {
      case QEvent::Resize:
      case QEvent::FontChange:
        followCut();
        return false;
      case QEvent::Paint: {
        followCut();
        QPainter painter(label_);
        label_->style()->drawItemText(
            &painter, label_->contentsRect(), int(label_->alignment()) | Qt::TextSingleLine,
            label_->palette(), label_->isEnabled(), kitShownText(label_), label_->foregroundRole());
        return true;
      }
      default:
        return false;
    }
  }

 private:
  void followCut() {
    const QString tip = kitShownText(label_) == label_->text() ? QString() : label_->text();
    if (label_->toolTip() != tip) label_->setToolTip(tip);
  }

  QLabel* label_;
};

}  // namespace

void kitElideLabel(QLabel* label, Qt::TextElideMode mode) {
  label->setWordWrap(false);
  label->setProperty(kModeProperty, int(mode));
  label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("…")) * 3);
  label->installEventFilter(new ElidingPaint(label));
}

QString kitShownText(const QLabel* label) {
  const Qt::TextElideMode mode = modeOf(label);
  if (mode == Qt::ElideNone) return label->text();
  return label->fontMetrics().elidedText(label->text(), mode, label->contentsRect().width());
}
