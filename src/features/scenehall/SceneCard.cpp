#include "features/scenehall/SceneCard.h"

#include "features/scenehall/SceneHallPaint.h"
#include "features/scenehall/SceneHallRules.h"
#include "features/scenehall/SceneIconLoader.h"
#include "ui/AppFont.h"
#include "ui/ColorMix.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/KitSymbolButton.h"
#include "ui/RoundedFrame.h"
#include "ui/SceneHallColors.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

constexpr qreal kPad = 15;
constexpr qreal kTile = 42;
constexpr qreal kFootHeight = 22;

}  // namespace

SceneCard::SceneCard(const SceneHallItem& item, const QList<SceneHallCategory>& categories,
                     SceneIconLoader* icons, std::function<void()> onUse,
                     std::function<void()> onOpen, QWidget* parent)
    : QWidget(parent),
      item_(item),
      subtitle_(SceneHallRules::subtitle(item, categories)),
      colorText_(SceneHallRules::categoryColorText(categories, item.category)),
      icons_(icons),
      onOpen_(std::move(onOpen)),
      use_(new KitSymbolButton(this)),
      useFade_(new QGraphicsOpacityEffect(use_)),
      hoverFade_(HoverFade::following(this, hoverMSecs)) {
  setFixedHeight(cardHeight);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(item.name);
  use_->setText(QStringLiteral("使用 →"));
  use_->setAccessibleName(QStringLiteral("使用 ") + item.name);
  use_->setLookSource([locked = item.locked] {
    const SceneHallColors colours = SceneHallColors::current();
    KitSymbolButton::Look look;
    look.font = appFont(12, QFont::DemiBold);
    look.colour = locked ? colours.orange : colours.accent;
    look.height = 22;
    look.padX = 4;
    return look;
  });
  useFade_->setOpacity(0);
  use_->setGraphicsEffect(useFade_);
  use_->hide();
  // The outline eases with the fade; the button stays until it has faded out.
  connect(hoverFade_, &HoverFade::progressChanged, this, [this](qreal progress) {
    useFade_->setOpacity(progress);
    use_->setVisible(hoverFade_->isHovering() || progress > 0);
  });
  connect(hoverFade_, &HoverFade::hoveringChanged, this, [this](bool hover) {
    if (hover) use_->show();
    // Away, it takes no click while it fades.
    use_->setAttribute(Qt::WA_TransparentForMouseEvents, !hover);
  });
  connect(use_, &QAbstractButton::clicked, this, [onUse = std::move(onUse)] {
    if (onUse) onUse();
  });
  if (icons_ && SceneIconLoader::isFetchable(item.iconUrl))
    connect(icons_, &SceneIconLoader::loaded, this, [this](const QString& address) {
      if (address == item_.iconUrl) update();
    });
  SceneHallColors::followTheme(this, [this] { update(); });
}

QSize SceneCard::sizeHint() const {
  return {300, cardHeight};
}

bool SceneCard::isHovered() const {
  return hoverFade_->isHovering();
}

void SceneCard::setHovered(bool hover) {
  hoverFade_->setHovering(hover);
}

qreal SceneCard::hoverProgress() const {
  return hoverFade_->progress();
}

qreal SceneCard::useOpacity() const {
  return useFade_->opacity();
}

QString SceneCard::heatToolTip() const {
  if (item_.usage <= 0) return {};
  return SceneHallRules::heatTooltip(item_.usage, item_.usageDays);
}

void SceneCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen_)
    onOpen_();
  QWidget::mouseReleaseEvent(event);
}

bool SceneCard::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (!heatToolTip().isEmpty() && heatRect().contains(help->pos()))
      QToolTip::showText(help->globalPos(), heatToolTip(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QWidget::event(event);
}

void SceneCard::resizeEvent(QResizeEvent* event) {
  placeUseButton();
  QWidget::resizeEvent(event);
}

void SceneCard::placeUseButton() {
  const QSize hint = use_->sizeHint();
  use_->setGeometry(
      width() - int(kPad) - hint.width(),
      height() - int(kPad) - int(kFootHeight) + (int(kFootHeight) - hint.height()) / 2,
      hint.width(), hint.height());
}

QRectF SceneCard::heatRect() const {
  if (item_.usage <= 0) return {};
  const QFontMetricsF metrics(appFont(10.5));
  const qreal width = 9.5 + 3 + metrics.horizontalAdvance(SceneHallRules::heatText(item_.usage));
  return QRectF(this->width() - kPad - width, kPad, width, 16);
}

void SceneCard::paintEvent(QPaintEvent*) {
  const SceneHallColors colours = SceneHallColors::current();
  QPainter painter(this);
  paintRoundedFrame(painter, rect(), 14, colours.textBackground,
                    mixColors(withOpacity(colours.secondaryLabel, 0.15),
                              withOpacity(colours.accent, 0.5), hoverFade_->progress()));

  // Head row: tile, name and subtitle, heat.
  const QRectF tile(kPad, kPad, kTile, kTile);
  const QPixmap remote = icons_ ? icons_->icon(item_.iconUrl) : QPixmap();
  SceneHallPaint::iconTile(
      painter, tile, 11,
      SceneHallColors::categoryColor(item_.category, colorText_, SceneHallColors::isDarkMode()),
      item_.locked, remote, 24, item_.icon, 19);
  const QRectF heat = heatRect();
  if (!heat.isEmpty()) {
    Icons::paint(painter, QStringLiteral("flame.fill"),
                 QRectF(heat.left(), heat.top() + 3, 9.5, 9.5), withOpacity(colours.orange, 0.85));
    painter.setFont(appFont(10.5));
    painter.setPen(colours.secondaryLabel);
    painter.drawText(heat.adjusted(12.5, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     SceneHallRules::heatText(item_.usage));
  }
  const qreal titleLeft = tile.right() + 12;
  const qreal titleRight = heat.isEmpty() ? width() - kPad : heat.left() - 8;
  const QFont nameFont = appFont(15, QFont::DemiBold);
  const qreal nameHeight =
      SceneHallPaint::wrappedText(painter, item_.name, nameFont, colours.label,
                                  {titleLeft, kPad - 1}, titleRight - titleLeft, 2);
  const QFont subtitleFont = appFont(11.5);
  painter.setFont(subtitleFont);
  painter.setPen(colours.secondaryLabel);
  const QFontMetricsF subtitleMetrics(subtitleFont);
  painter.drawText(QRectF(titleLeft, kPad - 1 + nameHeight + 3, titleRight - titleLeft,
                          subtitleMetrics.lineSpacing()),
                   Qt::AlignLeft | Qt::AlignVCenter,
                   subtitleMetrics.elidedText(subtitle_, Qt::ElideRight, titleRight - titleLeft));

  // The description always keeps room for three lines, so the cards of a row line up.
  const qreal headBottom =
      std::max(tile.bottom(), kPad - 1 + nameHeight + 3 + subtitleMetrics.lineSpacing());
  const QFont descFont = appFont(12.5);
  const qreal descTop = std::min(headBottom + 10, height() - kPad - kFootHeight - 8 -
                                                      SceneHallPaint::linesHeight(descFont, 3));
  SceneHallPaint::wrappedText(painter, item_.desc, descFont, colours.secondaryLabel,
                              {kPad, descTop}, width() - 2 * kPad, 3);

  // Foot row: the lock or the output.
  const QRectF foot(kPad, height() - kPad - kFootHeight, width() - 2 * kPad, kFootHeight);
  const QFont footFont = appFont(11);
  const QFontMetricsF footMetrics(footFont);
  painter.setFont(footFont);
  if (item_.locked) {
    const QString text = QStringLiteral("需授权");
    const qreal badgeWidth = 8 + 11 + 4 + footMetrics.horizontalAdvance(text) + 8;
    const QRectF badge(foot.left(), foot.center().y() - 10, badgeWidth, 20);
    QPainterPath capsule;
    capsule.addRoundedRect(badge, 10, 10);
    painter.fillPath(capsule, withOpacity(colours.orange, 0.12));
    Icons::paint(painter, QStringLiteral("lock.fill"),
                 QRectF(badge.left() + 8, badge.center().y() - 5.5, 11, 11), colours.orange);
    painter.setPen(colours.orange);
    painter.drawText(badge.adjusted(8 + 11 + 4, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
  } else if (!item_.output.isEmpty()) {
    Icons::paint(painter, QStringLiteral("arrow.down.doc"),
                 QRectF(foot.left(), foot.center().y() - 6, 12, 12), colours.secondaryLabel);
    painter.setPen(colours.secondaryLabel);
    const qreal room = foot.width() - 16 - (hoverFade_->isHovering() ? use_->width() + 8 : 0);
    painter.drawText(QRectF(foot.left() + 16, foot.top(), room, foot.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     footMetrics.elidedText(item_.output, Qt::ElideRight, room));
  }
}
