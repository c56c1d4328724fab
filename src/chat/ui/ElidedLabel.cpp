#include "chat/ui/ElidedLabel.h"

#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QPainter>

namespace {

// The label paints its text, so assistive technology hears it from here, whole, as from a
// QLabel: a cut step line still reads out its reason.
class ElidedLabelAccessible : public QAccessibleWidget {
 public:
  explicit ElidedLabelAccessible(ElidedLabel* label)
      : QAccessibleWidget(label, QAccessible::StaticText) {}
  QString text(QAccessible::Text kind) const override {
    if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
      return static_cast<const ElidedLabel*>(widget())->text();
    return QAccessibleWidget::text(kind);
  }
};

QAccessibleInterface* elidedLabelAccessible(const QString& className, QObject* object) {
  if (className != QLatin1String("ElidedLabel")) return nullptr;
  auto* label = qobject_cast<ElidedLabel*>(object);
  return label ? new ElidedLabelAccessible(label) : nullptr;
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, const QFont& font, const QColor& color,
                         Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent), text_(text), color_(color), mode_(mode) {
  static const bool accessibleInstalled = [] {
    QAccessible::installFactory(elidedLabelAccessible);
    return true;
  }();
  Q_UNUSED(accessibleInstalled);
  setFont(font);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  updateToolTip();
  updateGeometry();
  update();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateToolTip();
}

void ElidedLabel::updateToolTip() {
  setToolTip(shownText() == text_ ? QString() : text_);
}

void ElidedLabel::setColor(const QColor& color) {
  color_ = color;
  update();
}

QString ElidedLabel::shownText() const {
  return QFontMetrics(font()).elidedText(text_, mode_, width());
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 1, metrics.height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  return {QFontMetrics(font()).horizontalAdvance(QStringLiteral("…")) * 3,
          QFontMetrics(font()).height()};
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setPen(color_);
  painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
}
