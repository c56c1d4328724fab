#include "features/taskboard/PelkoFormKit.h"

#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/PelkoControlColors.h"
#include "ui/RoundedFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

const PelkoControlColors& controls(const ThemeManager& theme) {
  return PelkoControlColors::forDarkMode(theme.isDarkMode());
}

// One segment of the picker: its label on a capsule that is filled while selected.
class PelkoSegment : public QAbstractButton {
 public:
  PelkoSegment(const QString& label, ThemeManager& theme, std::function<bool()> selected,
               QWidget* parent)
      : QAbstractButton(parent), theme_(theme), selected_(std::move(selected)) {
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font(true));
    return {metrics.horizontalAdvance(text()) + 28, 28};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const bool selected = selected_();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF capsule = QRectF(rect());
    if (selected) {
      QPainterPath path;
      path.addRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
      painter.fillPath(path, controls(theme_).chip);
    }
    const Theme& colours = theme_.currentTheme();
    painter.setPen(selected ? colours.primary : colours.textSecondary);
    painter.setFont(font(selected));
    painter.drawText(capsule, Qt::AlignCenter, text());
  }

 private:
  static QFont font(bool selected) {
    return appFont(13, selected ? QFont::DemiBold : QFont::Medium);
  }
  ThemeManager& theme_;
  std::function<bool()> selected_;
};

}  // namespace

PelkoFieldLabel::PelkoFieldLabel(const QString& text, ThemeManager& theme, QWidget* parent)
    : QLabel(text, parent), theme_(theme) {
  setFont(captionFont());
  applyTheme();
  connect(&theme_, &ThemeManager::themeChanged, this, &PelkoFieldLabel::applyTheme);
}

QFont PelkoFieldLabel::captionFont() {
  QFont font = appFont(10, QFont::DemiBold);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
  return font;
}

void PelkoFieldLabel::applyTheme() {
  QPalette palette = this->palette();
  palette.setColor(QPalette::WindowText, theme_.currentTheme().textSecondary);
  setPalette(palette);
}

PelkoFormGroup::PelkoFormGroup(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), rows_(new QVBoxLayout(this)) {
  rows_->setContentsMargins(0, 0, 0, 0);
  rows_->setSpacing(0);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void PelkoFormGroup::addRow(QWidget* row) {
  rows_->addWidget(row);
}

void PelkoFormGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PelkoControlColors& colours = controls(theme_);
  paintRoundedFrame(painter, rect(), 12, colours.raised, colours.outline);
}

PelkoGroupRow::PelkoGroupRow(const QString& label, int labelWidth, QWidget* content,
                             ThemeManager& theme, QWidget* parent)
    : QWidget(parent) {
  auto* layout = kitRow(this, {12, 7, 12, 7}, 10);
  auto* caption = new PelkoFieldLabel(label, theme, this);
  caption->setFixedWidth(labelWidth);
  caption->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
  layout->addWidget(caption);
  if (content) {
    content->setParent(this);
    layout->addWidget(content, 0, Qt::AlignVCenter);
  }
  layout->addStretch(1);
  setMinimumHeight(minimumRowHeight);
}

PelkoSegmented::PelkoSegmented(QList<Item> items, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), items_(std::move(items)) {
  auto* layout = kitRow(this, {3, 3, 3, 3}, 2);
  for (int i = 0; i < items_.size(); ++i) {
    auto* segment = new PelkoSegment(
        items_[i].label, theme_, [this, i] { return isSelected(i); }, this);
    connect(segment, &QAbstractButton::clicked, this, [this, i] { setSelection(items_[i].value); });
    layout->addWidget(segment);
    segments_.append(segment);
  }
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] {
    update();
    for (QAbstractButton* segment : segments_) segment->update();
  });
}

bool PelkoSegmented::isSelected(int index) const {
  return index >= 0 && index < items_.size() && selection_.isValid() &&
         items_[index].value == selection_;
}

void PelkoSegmented::setSelection(const QVariant& value) {
  if (selection_ == value && selection_.isValid()) return;
  selection_ = value;
  for (QAbstractButton* segment : segments_) segment->update();
  Q_EMIT selectionChanged(value);
}

void PelkoSegmented::setDisabled(bool disabled) {
  disabled_ = disabled;
  for (QAbstractButton* segment : segments_) segment->setEnabled(!disabled);
  if (disabled) {
    auto* effect = new QGraphicsOpacityEffect(this);
    effect->setOpacity(disabledOpacity);
    setGraphicsEffect(effect);
  } else {
    setGraphicsEffect(nullptr);
  }
}

void PelkoSegmented::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const PelkoControlColors& colours = controls(theme_);
  paintRoundedFrame(painter, rect(), (height() - 1) / 2.0, colours.sunken, colours.outline);
}
