#include "sidebar/ExpertRow.h"

#include "sidebar/SidebarPaint.h"
#include "ui/AppFont.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

ExpertRow::ExpertRow(const Expert& expert, bool isActive, ThemeManager& theme, QWidget* parent)
    : SidebarItemRow(isActive, theme, parent), expert_(expert) {
  setMinimumHeight(40);
  setToolTip(expert_.description ? *expert_.description : expert_.name);
  // Painted: a screen reader hears the expert's name.
  setAccessibleName(expert_.name);
}

std::optional<QString> ExpertRow::descriptionLine() const {
  if (!expert_.description || expert_.description->isEmpty()) return std::nullopt;
  return expert_.description;
}

QFont ExpertRow::nameFont() const {
  return appFont(13, isActive_ ? QFont::DemiBold : QFont::Normal);
}

qreal ExpertRow::nameWidth() const {
  const qreal right = isHovering() ? newSessionButtonRect().left() - 4 : width() - 16;
  const qreal shieldRoom = showsShield() ? 13 : 0;
  return std::max<qreal>(0, std::min(QFontMetricsF(nameFont()).horizontalAdvance(expert_.name),
                                     right - 44 - shieldRoom));
}

QString ExpertRow::shownName() const {
  return QFontMetricsF(nameFont()).elidedText(expert_.name, Qt::ElideRight, nameWidth());
}

QRectF ExpertRow::shieldRect() const {
  if (!showsShield()) return {};
  const QFontMetricsF nameMetrics(nameFont());
  const qreal lineHeight = descriptionLine() ? 1 + QFontMetricsF(appFont(11)).height() : 0;
  const qreal top = (height() - nameMetrics.height() - lineHeight) / 2;
  return QRectF(44 + nameWidth() + 4, top, 9, nameMetrics.height());
}

QSize ExpertRow::sizeHint() const {
  const qreal nameHeight = QFontMetricsF(appFont(13)).height();
  const qreal lineHeight = descriptionLine() ? 1 + QFontMetricsF(appFont(11)).height() : 0;
  return {240, std::max(40, int(std::ceil(12 + nameHeight + lineHeight)))};
}

bool ExpertRow::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  // The button and the shield are painted, so their tooltips go by where the pointer rests;
  // elsewhere the row's own tooltip shows.
  const auto* help = static_cast<QHelpEvent*>(event);
  if (isHovering() && newSessionButtonRect().contains(help->pos())) {
    QToolTip::showText(help->globalPos(), QStringLiteral("和这位专家开始新会话"), this);
    return true;
  }
  if (showsShield() && shieldRect().adjusted(-2, -2, 2, 2).contains(help->pos())) {
    QToolTip::showText(help->globalPos(), QStringLiteral("高敏感专家：涉敏感经营数据，仅授权可用"),
                       this);
    return true;
  }
  if (shownName() != expert_.name) {
    // A name cut short shows whole, before what the expert does.
    const std::optional<QString> line = descriptionLine();
    QToolTip::showText(help->globalPos(),
                       line ? expert_.name + QLatin1Char('\n') + *line : expert_.name, this);
    return true;
  }
  return QWidget::event(event);
}

void ExpertRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const qreal right = paintFrame(painter, expert_.symbolName());
  const Theme& colours = theme_.currentTheme();
  const QColor secondary = colours.secondaryLabel;
  const QFont font = nameFont();
  const QFontMetricsF nameMetrics(font);
  const std::optional<QString> line = descriptionLine();
  const qreal lineHeight = line ? QFontMetricsF(appFont(11)).height() : 0;
  const qreal top = (height() - nameMetrics.height() - (line ? 1 + lineHeight : 0)) / 2;
  painter.setFont(font);
  painter.setPen(colours.label);
  painter.drawText(QRectF(44, top, nameWidth(), nameMetrics.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, shownName());
  if (showsShield())
    SidebarPaint::paintSymbol(painter, QStringLiteral("shield.lefthalf.filled"), shieldRect(), 9,
                              withOpacity(secondary, secondary.alphaF() * 0.6), 3);
  if (line) {
    painter.setFont(appFont(11));
    painter.setPen(withOpacity(secondary, secondary.alphaF() * 0.8));
    const QRectF box(44, top + nameMetrics.height() + 1, right - 44, lineHeight);
    painter.drawText(box, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(*line, Qt::ElideRight, int(box.width())));
  }
}
