#include "workspace/skills/SkillPaneParts.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitLayout.h"
#include "ui/SkillViewColors.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>

namespace SkillPaneParts {

QFont bodyFont(QFont::Weight weight) {
  return appFont(13, weight);
}
QFont captionFont() {
  return appFont(11);
}
QFont caption2Font() {
  return appFont(10);
}
QFont title3Font(QFont::Weight weight) {
  return appFont(15, weight);
}
QFont monospacedFont(qreal size, QFont::Weight weight) {
  return appFixedWidthFont(size, weight);
}

QColor toneColor(PaneTone tone) {
  const SkillViewColors colors = SkillViewColors::current();
  switch (tone) {
    case PaneTone::primary:
      return colors.label;
    case PaneTone::secondary:
      return colors.secondaryLabel;
    case PaneTone::faint:
      return withAlphaScaled(colors.secondaryLabel, 0.75);
    case PaneTone::accent:
      return colors.accent;
    case PaneTone::red:
      return colors.red;
    case PaneTone::green:
      return colors.green;
    case PaneTone::onAccent:
      return Qt::white;
  }
  return colors.label;
}

namespace {

const char* const kToneProperty = "paneTone";
const char* const kSymbolProperty = "paneSymbol";

void applyTone(QLabel* target) {
  const PaneTone tone = PaneTone(target->property(kToneProperty).toInt());
  const QString name = target->property(kSymbolProperty).toString();
  if (!name.isEmpty()) {
    target->setPixmap(
        Icons::pixmap(name, toneColor(tone), target->width(), target->devicePixelRatioF()));
    return;
  }
  QPalette palette = target->palette();
  palette.setColor(QPalette::WindowText, toneColor(tone));
  target->setPalette(palette);
}

}  // namespace

QLabel* label(const QString& text, const QFont& font, PaneTone tone) {
  auto* made = new QLabel;
  // Catalogue, creator and skill.yaml texts come from outside: never markup.
  made->setTextFormat(Qt::PlainText);
  made->setText(text);
  made->setFont(font);
  made->setProperty(kToneProperty, int(tone));
  applyTone(made);
  return made;
}

void retint(QWidget* root) {
  for (QLabel* target : root->findChildren<QLabel*>())
    if (target->property(kToneProperty).isValid()) applyTone(target);
}

QWidget* divider() {
  auto* line = new RoundedBox([] { return SkillViewColors::current().separator; }, 0);
  line->setFixedHeight(1);
  return line;
}

QLabel* symbol(const QString& name, PaneTone tone, int size) {
  auto* made = new QLabel;
  made->setFixedSize(size, size);
  made->setProperty(kToneProperty, int(tone));
  made->setProperty(kSymbolProperty, name);
  applyTone(made);
  return made;
}

QScrollArea* verticalScrollArea() {
  auto* area = kitScrollArea(nullptr);
  return area;
}

QHBoxLayout* paneHeader(const QString& symbol, int symbolSize, int verticalInset,
                        const QString& title, const QString& caption, QLabel** titleLabel) {
  auto* header = kitRow(nullptr, {16, verticalInset, 16, verticalInset}, 12);
  header->addWidget(new IconTile(symbol, 44, 10, symbolSize));
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  QLabel* heading = label(title, title3Font(), PaneTone::primary);
  if (titleLabel) *titleLabel = heading;
  titles->addWidget(heading);
  titles->addWidget(label(caption, captionFont(), PaneTone::secondary));
  header->addLayout(titles);
  header->addStretch(1);
  return header;
}

RoundedBox::RoundedBox(Color fill, qreal radius, Color stroke, QWidget* parent)
    : QWidget(parent), fill_(std::move(fill)), stroke_(std::move(stroke)), radius_(radius) {}

void RoundedBox::setOnClick(std::function<void()> onClick) {
  onClick_ = std::move(onClick);
  setCursor(Qt::PointingHandCursor);
}

void RoundedBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (radius_ <= 0 && !stroke_) {
    // Square fills (bars, dividers one pixel high) cover their whole rectangle.
    if (fill_) painter.fillRect(rect(), fill_());
    return;
  }
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
  if (fill_) painter.fillPath(path, fill_());
  if (stroke_) painter.strokePath(path, QPen(stroke_(), 1));
}

void RoundedBox::mouseReleaseEvent(QMouseEvent* event) {
  if (onClick_ && rect().contains(event->position().toPoint())) {
    onClick_();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

IconTile::IconTile(QString symbol, int side, qreal radius, int symbolSize, QWidget* parent)
    : RoundedBox([] { return SkillViewColors::current().tileFill; }, radius, {}, parent),
      symbol_(std::move(symbol)),
      symbolSize_(symbolSize) {
  setFixedSize(side, side);
}

void IconTile::paintEvent(QPaintEvent* event) {
  RoundedBox::paintEvent(event);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF mark((width() - symbolSize_) / 2.0, (height() - symbolSize_) / 2.0, symbolSize_,
                    symbolSize_);
  Icons::paint(painter, symbol_, mark, SkillViewColors::current().secondaryLabel);
}

void alert(QWidget* parent, const QString& title, const QString& message, const QString& button,
           std::function<void()> done) {
  auto* sheet = KitConfirmSheet::ask(parent, {title, message, button, QString(), false},
                                     [done = std::move(done)](bool) {
                                       if (done) done();
                                     });
  // An alert has only its one button; Escape still closes it.
  sheet->cancelButton()->hide();
  sheet->confirmButton()->setFocus(Qt::OtherFocusReason);
}

}  // namespace SkillPaneParts
