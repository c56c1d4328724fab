#include "chat/ui/AttachmentMenuRow.h"

#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kPadX = 8;
constexpr int kPadY = 7;
constexpr int kTile = 30;
constexpr int kSpacing = 10;
constexpr int kSwitchW = 26;
constexpr int kSwitchH = 15;
constexpr int kChevron = 11;

// A mini switch drawn as a pill with a knob, in the theme's accent colour while on.
class MenuRowSwitch : public QAbstractButton {
 public:
  MenuRowSwitch(ThemeManager& theme, QWidget* parent) : QAbstractButton(parent), theme_(theme) {
    setCheckable(true);
    setFixedSize(kSwitchW, kSwitchH);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const Theme& colours = theme_.currentTheme();
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? colours.primary : withOpacity(colours.textSecondary, 0.35));
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);
    const qreal knob = track.height() - 3;
    const qreal x = isChecked() ? track.right() - knob - 1.5 : track.left() + 1.5;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 1.5, knob, knob));
  }

 private:
  ThemeManager& theme_;
};

}  // namespace

AttachmentMenuRow::AttachmentMenuRow(Content content, std::function<void()> action,
                                     ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent), content_(std::move(content)), theme_(theme) {
  hover_ = HoverFade::following(this, 0);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  setAccessibleName(content_.title);
  connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
  if (content_.isOn) {
    switch_ = new MenuRowSwitch(theme_, this);
    switch_->setChecked(content_.isOn->get ? content_.isOn->get() : false);
    connect(switch_, &QAbstractButton::clicked, this, [this](bool on) {
      if (content_.isOn->set) content_.isOn->set(on);
      refresh();
    });
  }
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void AttachmentMenuRow::setTitle(const QString& title) {
  if (content_.title == title) return;
  content_.title = title;
  setAccessibleName(title);
  update();
}

void AttachmentMenuRow::refresh() {
  if (switch_ && content_.isOn->get) switch_->setChecked(content_.isOn->get());
}

int AttachmentMenuRow::textWidth(int rowWidth) const {
  int trailing = 0;
  if (switch_) trailing += kSwitchW + kSpacing;
  if (content_.showsChevron) trailing += kChevron + kSpacing;
  return std::max(40, rowWidth - 2 * kPadX - kTile - kSpacing - trailing);
}

int AttachmentMenuRow::heightForWidth(int width) const {
  const QFontMetrics title(appFont(13, QFont::Medium));
  const QFontMetrics subtitle(appFont(11));
  const QRect sub = subtitle.boundingRect(QRect(0, 0, textWidth(width), 1000), Qt::TextWordWrap,
                                          content_.subtitle);
  const int lines = std::min(2, std::max(1, sub.height() / std::max(1, subtitle.lineSpacing())));
  const int text = title.height() + 1 + lines * subtitle.lineSpacing();
  return std::max(kTile, text) + 2 * kPadY;
}

QSize AttachmentMenuRow::sizeHint() const {
  return {272, heightForWidth(272)};
}

void AttachmentMenuRow::resizeEvent(QResizeEvent*) {
  int x = width() - kPadX;
  if (content_.showsChevron) x -= kChevron + kSpacing;
  if (switch_) switch_->move(x - kSwitchW, (height() - kSwitchH) / 2);
}

void AttachmentMenuRow::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (hover_->isHovering()) {
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(face, withOpacity(colours.text, 0.07));
  }
  const QRectF tile(kPadX, (height() - kTile) / 2.0, kTile, kTile);
  QPainterPath tileShape;
  tileShape.addRoundedRect(tile, 7, 7);
  painter.fillPath(tileShape, withOpacity(content_.tint, 0.12));
  Icons::paint(painter, content_.icon, tile.adjusted(8, 8, -8, -8), content_.tint);

  const int left = kPadX + kTile + kSpacing;
  const int width = textWidth(this->width());
  const QFont titleFont = appFont(13, QFont::Medium);
  const QFont subtitleFont = appFont(11);
  const QFontMetrics titleMetrics(titleFont);
  const QFontMetrics subtitleMetrics(subtitleFont);
  const int subHeight = std::min(
      2 * subtitleMetrics.lineSpacing(),
      subtitleMetrics.boundingRect(QRect(0, 0, width, 1000), Qt::TextWordWrap, content_.subtitle)
          .height());
  const int block = titleMetrics.height() + 1 + subHeight;
  const int top = (height() - block) / 2;
  painter.setFont(titleFont);
  painter.setPen(colours.text);
  painter.drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(content_.title, Qt::ElideRight, width));
  painter.setFont(subtitleFont);
  painter.setPen(colours.textSecondary);
  painter.drawText(QRect(left, top + titleMetrics.height() + 1, width, subHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, content_.subtitle);
  if (content_.showsChevron) {
    const QRectF chevron(this->width() - kPadX - kChevron, (height() - kChevron) / 2.0, kChevron,
                         kChevron);
    Icons::paint(painter, QStringLiteral("chevron.right"), chevron, colours.textSecondary, 3);
  }
}
