#include "ui/KitStyle.h"

#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/KitPopupFace.h"
#include "ui/Theme.h"
#include "ui/WithOpacity.h"

#include <QApplication>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

#include <algorithm>

namespace {

constexpr int kScrollBarExtent = 10;
constexpr int kScrollBarSliderMin = 28;
constexpr qreal kMenuRadius = KitPopupFace::menuRadius;
constexpr qreal kToolTipRadius = 6;
constexpr qreal kFieldRadius = 6;
constexpr int kFieldMinHeight = 32;
constexpr int kFieldTextPadding = 6;
constexpr int kIndicatorSize = 20;  // a 16-point box with room for its focus ring
constexpr int kMenuCheckColumn = 22;
constexpr int kMenuItemPadding = 10;

QRectF centredSquare(const QRect& rect, qreal side) {
  return QRectF(rect.center().x() + 0.5 - side / 2, rect.center().y() + 0.5 - side / 2, side, side);
}

}  // namespace

const char* const KitStyle::errorProperty = "kitError";

KitStyle::KitStyle()
    : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))), theme_(&Theme::light()) {
  setObjectName(QStringLiteral("KitStyle"));
}

void KitStyle::install(const Theme& theme, bool isDark) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  auto* style = qobject_cast<KitStyle*>(QApplication::style());
  if (!style) {
    style = new KitStyle;
    style->setTheme(theme, isDark);
    QApplication::setStyle(style);
  }
  style->setTheme(theme, isDark);
  // Tooltips keep a palette of their own, which an application palette does not reach.
  QToolTip::setPalette(theme.palette());
  // Everything the style draws is read from the theme at paint time, so a repaint re-dresses
  // the open widgets; the application palette's change has re-polished their palettes.
  for (QWidget* widget : QApplication::allWidgets()) widget->update();
}

void KitStyle::polish(QWidget* widget) {
  QProxyStyle::polish(widget);
  // Auto-detected rich text would draw an outside "<img src=file:…>" as a picture, read from
  // the disk, or a "<a href>" as a link.
  if (auto* label = qobject_cast<QLabel*>(widget); label && label->textFormat() == Qt::AutoText)
    label->setTextFormat(Qt::PlainText);
}

void KitStyle::setTheme(const Theme& theme, bool isDark) {
  theme_ = &theme;
  isDark_ = isDark;
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                          const QWidget* widget) const {
  switch (metric) {
    case PM_ScrollBarExtent:
      return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
      return kScrollBarSliderMin;
    case PM_MenuPanelWidth:
      return 1;
    case PM_MenuHMargin:
    case PM_MenuVMargin:
      return 5;
    case PM_SubMenuOverlap:
      return 0;
    case PM_ToolTipLabelFrameWidth:
      return 6;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      return kIndicatorSize;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      return 6;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returnData) const {
  switch (hint) {
    case SH_Menu_Mask:
      // A mask rather than a translucent window: the corners stay round without a compositor.
      if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData);
          mask && option && qobject_cast<const QMenu*>(widget)) {
        mask->region = KitPopupFace::mask(option->rect, kMenuRadius);
        return 1;
      }
      return 0;
    case SH_ToolTip_Mask:
      if (auto* mask = qstyleoption_cast<QStyleHintReturnMask*>(returnData); mask && option) {
        mask->region = KitPopupFace::mask(option->rect, kToolTipRadius);
        return 1;
      }
      return 0;
    case SH_ScrollBar_ContextMenu:
      return 0;
    default:
      return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                               SubControl subControl, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || !bar)
    return QProxyStyle::subControlRect(control, option, subControl, widget);
  // No arrow buttons: the groove is the whole bar and the slider runs along all of it.
  const QRect groove = bar->rect;
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const int span = horizontal ? groove.width() : groove.height();
  const qint64 range = qint64(bar->maximum) - bar->minimum;
  int length = span;
  if (range > 0) {
    length = int(qint64(span) * bar->pageStep / (range + bar->pageStep));
    length = std::clamp(length, std::min(kScrollBarSliderMin, span), span);
  }
  const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                            span - length, bar->upsideDown);
  const auto along = [&](int from, int size) {
    const QRect r = horizontal ? QRect(groove.left() + from, groove.top(), size, groove.height())
                               : QRect(groove.left(), groove.top() + from, groove.width(), size);
    return visualRect(bar->direction, groove, r);
  };
  switch (subControl) {
    case SC_ScrollBarGroove:
      return groove;
    case SC_ScrollBarSlider:
      return along(start, length);
    case SC_ScrollBarSubPage:
      return along(0, start);
    case SC_ScrollBarAddPage:
      return along(start + length, span - start - length);
    default:
      return {};
  }
}

QRect KitStyle::subElementRect(SubElement element, const QStyleOption* option,
                               const QWidget* widget) const {
  const QRect rect = QProxyStyle::subElementRect(element, option, widget);
  if (element == SE_LineEditContents) {
    // Text keeps clear of the rounded corners of a framed field.
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
        frame && frame->lineWidth > 0)
      return rect.adjusted(kFieldTextPadding, 0, -kFieldTextPadding, 0);
  }
  return rect;
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
  switch (type) {
    case CT_MenuItem: {
      const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
      if (!item) break;
      if (item->menuItemType == QStyleOptionMenuItem::Separator) return {size.width(), 9};
      int width = size.width() + 2 * kMenuItemPadding + kMenuCheckColumn;
      if (item->menuItemType == QStyleOptionMenuItem::SubMenu) width += 20;
      if (item->text.contains(QLatin1Char('\t'))) width += 24;
      return {width, std::max(size.height() + 12, 30)};
    }
    case CT_LineEdit:
    case CT_SpinBox:
    case CT_ComboBox: {
      QSize grown = QProxyStyle::sizeFromContents(type, option, size, widget);
      if (type == CT_LineEdit) grown.rwidth() += 2 * kFieldTextPadding;
      grown.setHeight(std::max(grown.height(), kFieldMinHeight));
      return grown;
    }
    default:
      break;
  }
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QIcon KitStyle::standardIcon(StandardPixmap icon, const QStyleOption* option,
                             const QWidget* widget) const {
  if (icon == SP_LineEditClearButton)
    return Icons::icon(QStringLiteral("xmark.circle.fill"), theme_->textSecondary, 16);
  return QProxyStyle::standardIcon(icon, option, widget);
}

void KitStyle::drawField(QPainter* painter, const QRect& rect, const QStyleOption* option,
                         bool isError) const {
  const bool enabled = option->state & State_Enabled;
  const bool focused = enabled && (option->state & State_HasFocus);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF outline = QRectF(rect).adjusted(1, 1, -1, -1);
  QPainterPath path;
  path.addRoundedRect(outline, kFieldRadius, kFieldRadius);
  painter->fillPath(path, enabled ? theme_->surfaceBackground : theme_->background);
  if (focused || isError) {
    // The ring straddles the outline, two points wide, inside the widget's own rectangle.
    painter->strokePath(path, QPen(isError ? theme_->destructive : theme_->accent, 2));
  } else {
    const bool hovered = enabled && (option->state & State_MouseOver);
    QPainterPath hairline;
    hairline.addRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), kFieldRadius + 0.5,
                            kFieldRadius + 0.5);
    painter->strokePath(
        hairline, QPen(hovered ? withOpacity(theme_->textSecondary, 0.6) : theme_->border, 1));
  }
  painter->restore();
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  const bool enabled = option->state & State_Enabled;
  switch (element) {
    case PE_PanelMenu: {
      // Only a menu gets the rounded mask; other pop-ups (a combo box's list) stay square.
      KitPopupFace::paint(*painter, option->rect, *theme_,
                          qobject_cast<const QMenu*>(widget) ? kMenuRadius : 0);
      return;
    }
    case PE_FrameMenu:
      return;
    case PE_PanelTipLabel: {
      KitPopupFace::paint(*painter, option->rect, *theme_, kToolTipRadius);
      return;
    }
    case PE_PanelLineEdit:
      if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
          frame && frame->lineWidth > 0) {
        drawField(painter, option->rect, option,
                  widget && widget->property(errorProperty).toBool());
        return;
      }
      break;
    case PE_FrameLineEdit:
      return;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
      const bool radio = element == PE_IndicatorRadioButton;
      const bool on = option->state & (State_On | State_NoChange);
      const QRectF box = centredSquare(option->rect, 16);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      QPainterPath shape;
      if (radio)
        shape.addEllipse(box);
      else
        shape.addRoundedRect(box, 4, 4);
      if (enabled && (option->state & State_HasFocus)) {
        QPainterPath ring;
        const QRectF around = box.adjusted(-1.5, -1.5, 1.5, 1.5);
        if (radio)
          ring.addEllipse(around);
        else
          ring.addRoundedRect(around, 5.5, 5.5);
        painter->strokePath(ring, QPen(withOpacity(theme_->accent, 0.55), 2));
      }
      if (on) {
        painter->fillPath(shape, enabled ? theme_->accent : withOpacity(theme_->accent, 0.4));
        const QColor mark(Qt::white);
        if (radio) {
          painter->setPen(Qt::NoPen);
          painter->setBrush(mark);
          painter->drawEllipse(box.center(), 3, 3);
        } else if (option->state & State_NoChange) {
          painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap));
          painter->drawLine(QPointF(box.left() + 4, box.center().y()),
                            QPointF(box.right() - 4, box.center().y()));
        } else {
          painter->setPen(QPen(mark, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
          const QPointF o = box.topLeft();
          painter->drawPolyline(
              QPolygonF{o + QPointF(4, 8.5), o + QPointF(7, 11.5), o + QPointF(12, 5)});
        }
      } else {
        painter->fillPath(shape, enabled ? theme_->surfaceBackground : theme_->background);
        const bool hovered = enabled && (option->state & State_MouseOver);
        QPainterPath edge;
        const QRectF inner = box.adjusted(0.5, 0.5, -0.5, -0.5);
        if (radio)
          edge.addEllipse(inner);
        else
          edge.addRoundedRect(inner, 3.5, 3.5);
        painter->strokePath(edge,
                            QPen(hovered ? theme_->accent
                                         : withOpacity(theme_->textSecondary, enabled ? 0.7 : 0.35),
                                 1));
      }
      painter->restore();
      return;
    }
    case PE_FrameFocusRect:
      // Check and radio buttons show focus as a ring around their indicator.
      if (widget && (widget->inherits("QCheckBox") || widget->inherits("QRadioButton"))) return;
      break;
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
  switch (element) {
    case CE_MenuItem:
      drawMenuItem(option, painter, widget);
      return;
    case CE_MenuEmptyArea:
      return;
    default:
      QProxyStyle::drawControl(element, option, painter, widget);
  }
}

void KitStyle::drawMenuItem(const QStyleOption* option, QPainter* painter,
                            const QWidget* widget) const {
  const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
  if (!item) return QProxyStyle::drawControl(CE_MenuItem, option, painter, widget);
  const QRect rect = item->rect;
  if (item->menuItemType == QStyleOptionMenuItem::EmptyArea) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  if (item->menuItemType == QStyleOptionMenuItem::Separator) {
    const qreal y = rect.center().y() + 0.5;
    painter->setPen(QPen(theme_->border, 1));
    painter->drawLine(QPointF(rect.left() + 6, y), QPointF(rect.right() - 6, y));
    painter->restore();
    return;
  }
  const bool enabled = item->state & State_Enabled;
  const bool selected = enabled && (item->state & State_Selected);
  if (selected) {
    QPainterPath row;
    row.addRoundedRect(QRectF(rect), 6, 6);
    painter->fillPath(row, DesignTokens::selectionFill(isDark_));
  }
  const QColor textColour = enabled ? theme_->text : theme_->textSecondary;
  const QRect check(rect.left() + kMenuItemPadding - 2, rect.top(), kMenuCheckColumn - 4,
                    rect.height());
  if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
    Icons::paint(*painter, QStringLiteral("checkmark"), centredSquare(check, 14),
                 enabled ? theme_->accent : withOpacity(theme_->accent, 0.4), 2.5);
  } else if (!item->icon.isNull()) {
    const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    item->icon.paint(painter, centredSquare(check, 16).toRect(), Qt::AlignCenter, mode);
  }
  int right = rect.right() - kMenuItemPadding;
  if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
    Icons::paint(*painter, QStringLiteral("chevron.right"),
                 centredSquare(QRect(right - 12, rect.top(), 12, rect.height()), 12),
                 theme_->textSecondary);
    right -= 20;
  }
  const QRect textRect(check.right() + 6, rect.top(), right - check.right() - 6, rect.height());
  const qsizetype tab = item->text.indexOf(QLatin1Char('\t'));
  painter->setFont(item->font);
  if (tab >= 0) {
    painter->setPen(theme_->textSecondary);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignRight, item->text.mid(tab + 1));
  }
  painter->setPen(textColour);
  const int mnemonic =
      styleHint(SH_UnderlineShortcut, item, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
  painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine | mnemonic,
                    item->text.left(tab));
  painter->restore();
}

void KitStyle::drawScrollBar(const QStyleOptionComplex* option, QPainter* painter) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (!bar || bar->maximum == bar->minimum) return;
  // No track: the thin handle floats over the content's background like an overlay bar.
  const bool horizontal = bar->orientation == Qt::Horizontal;
  const bool active = (bar->state & State_Sunken) ||
                      ((bar->state & State_MouseOver) && (bar->state & State_Enabled));
  const QRectF slider =
      QRectF(subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider)).adjusted(2, 2, -2, -2);
  const qreal radius = (horizontal ? slider.height() : slider.width()) / 2;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath handle;
  handle.addRoundedRect(slider, radius, radius);
  painter->fillPath(handle, withOpacity(theme_->text, active ? 0.5 : 0.25));
  painter->restore();
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
  switch (control) {
    case CC_ScrollBar:
      drawScrollBar(option, painter);
      return;
    case CC_SpinBox:
      if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
        if (spin->frame) drawField(painter, spin->rect, option, false);
        const bool enabled = spin->state & State_Enabled;
        for (const SubControl part : {SC_SpinBoxUp, SC_SpinBoxDown}) {
          const QRect r = subControlRect(CC_SpinBox, spin, part, widget);
          if (r.isEmpty()) continue;
          const bool up = part == SC_SpinBoxUp;
          const bool stepping =
              enabled && (spin->stepEnabled & (up ? QAbstractSpinBox::StepUpEnabled
                                                  : QAbstractSpinBox::StepDownEnabled));
          if (stepping && (spin->activeSubControls & part) && (spin->state & State_MouseOver)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            QPainterPath hover;
            hover.addRoundedRect(QRectF(r).adjusted(0, 1, -1, -1), 4, 4);
            painter->fillPath(hover, DesignTokens::hoverFill(isDark_));
            painter->restore();
          }
          Icons::paint(*painter, up ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                       centredSquare(r, 10),
                       stepping ? theme_->textSecondary : withOpacity(theme_->textSecondary, 0.4),
                       2.5);
        }
        return;
      }
      break;
    case CC_ComboBox:
      if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
        if (combo->frame)
          drawField(painter, combo->rect, option, false);
        else
          painter->fillRect(combo->rect, theme_->surfaceBackground);
        const QRect arrow = subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget);
        Icons::paint(*painter, QStringLiteral("chevron.down"), centredSquare(arrow, 12),
                     (combo->state & State_Enabled) ? theme_->textSecondary
                                                    : withOpacity(theme_->textSecondary, 0.4),
                     2.5);
        return;
      }
      break;
    default:
      break;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}
