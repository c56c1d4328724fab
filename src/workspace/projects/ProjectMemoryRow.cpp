#include "workspace/projects/ProjectMemoryRow.h"

#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/ProjectMemorySheet.h"


#include <QFontMetricsF>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

namespace {

constexpr qreal kMemoryPadX = 8;
constexpr qreal kMemoryPadY = 7;
constexpr qreal kMemoryLineGap = 3;

}  // namespace

ProjectMemoryRow::ProjectMemoryRow(ThemeManager& theme, ProjectMemoryBoard::Row row, QColor brand,
                                   QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      row_(std::move(row)),
      brand_(brand),
      field_(new QLineEdit(this)) {
  setAttribute(Qt::WA_Hover);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  field_->setFrame(false);
  field_->setFont(appFont(12));
  field_->hide();
  connect(field_, &QLineEdit::returnPressed, this, &ProjectMemoryRow::saveRequested);
}

void ProjectMemoryRow::setEditing(bool editing, const QString& text) {
  editing_ = editing;
  field_->setVisible(editing);
  if (editing) {
    field_->setText(text);
    field_->setFocus();
  }
  resizeEvent(nullptr);
  updateGeometry();
  update();
}

void ProjectMemoryRow::setExpanded(bool expanded) {
  if (expanded_ == expanded) return;
  expanded_ = expanded;
  updateGeometry();
  update();
}

void ProjectMemoryRow::setHovered(bool hovered) {
  hovered_ = hovered;
  update();
}

QString ProjectMemoryRow::sourceText() const {
  if (row_.kind == ProjectMemoryBoard::Kind::criterion && !row_.sourceFile.isEmpty())
    return QStringLiteral("来自《") + ProjectMemorySheet::sourceDisplayName(row_.sourceFile) +
           QStringLiteral("》");
  switch (row_.kind) {
    case ProjectMemoryBoard::Kind::rule:
      return QStringLiteral("你定的");
    case ProjectMemoryBoard::Kind::criterion:
      return QStringLiteral("提炼自文档");
    case ProjectMemoryBoard::Kind::note:
      return QStringLiteral("对话中记的");
  }
  return QString();
}

bool ProjectMemoryRow::hasQuoteButton() const {
  return row_.kind == ProjectMemoryBoard::Kind::criterion && !row_.sourceFile.isEmpty() &&
         !row_.sourceQuote.isEmpty();
}

QRectF ProjectMemoryRow::deleteButtonRect() const {
  return layoutFor(width()).remove;
}

QRectF ProjectMemoryRow::quoteButtonRect() const {
  return layoutFor(width()).chevron;
}

ProjectMemoryRow::Geometry ProjectMemoryRow::layoutFor(int width) const {
  Geometry g;
  const qreal inner = std::max<qreal>(40, width - 2 * kMemoryPadX);
  const QFontMetricsF textMetrics(appFont(12));
  const qreal buttonWidth =
      editing_
          ? QFontMetricsF(appFont(11, QFont::Medium)).horizontalAdvance(QStringLiteral("完成")) + 4
          : 14;
  const qreal textWidth = inner - buttonWidth - 8;
  qreal y = kMemoryPadY;
  const qreal textHeight =
      editing_
          ? 26
          : textMetrics.boundingRect(QRectF(0, 0, textWidth, 10000), Qt::TextWordWrap, row_.text)
                .height();
  g.text = QRectF(kMemoryPadX, y, textWidth, textHeight);
  g.remove = QRectF(kMemoryPadX + textWidth + 8, y, buttonWidth, std::min<qreal>(textHeight, 18));
  y += textHeight + kMemoryLineGap;
  const QFontMetricsF small(appFont(10));
  const qreal sourceWidth = small.horizontalAdvance(sourceText());
  g.source = QRectF(kMemoryPadX, y, sourceWidth, small.height());
  if (hasQuoteButton()) g.chevron = QRectF(kMemoryPadX + sourceWidth + 5, y, 12, small.height());
  y += small.height();
  if (expanded_ && hasQuoteButton()) {
    y += kMemoryLineGap;
    const QFontMetricsF quoteMetrics(appFont(11));
    const QString quote = QStringLiteral("「") + row_.sourceQuote + QStringLiteral("」");
    const qreal quoteHeight =
        quoteMetrics.boundingRect(QRectF(0, 0, inner - 16, 10000), Qt::TextWordWrap, quote)
            .height();
    g.quote = QRectF(kMemoryPadX, y, inner, quoteHeight + 16);
    y += g.quote.height();
  }
  g.height = y + kMemoryPadY;
  return g;
}

int ProjectMemoryRow::heightForWidth(int width) const {
  return int(std::ceil(layoutFor(width).height));
}

QSize ProjectMemoryRow::sizeHint() const {
  const int w = width() > 0 ? width() : 500;
  return {w, heightForWidth(w)};
}

void ProjectMemoryRow::resizeEvent(QResizeEvent*) {
  if (!editing_) return;
  field_->setGeometry(layoutFor(width()).text.toRect());
}

bool ProjectMemoryRow::event(QEvent* event) {
  if (event->type() != QEvent::ToolTip) return QWidget::event(event);
  // The buttons are painted, so their tooltips go by where the pointer rests, over the same
  // areas that take their clicks.
  const auto* help = static_cast<QHelpEvent*>(event);
  const Geometry g = layoutFor(width());
  QString tip;
  if (!editing_ && hovered_ && g.remove.adjusted(-4, -4, 4, 4).contains(help->pos()))
    tip = QStringLiteral("删掉这条");
  else if (!g.chevron.isNull() && g.chevron.adjusted(-4, -4, 4, 4).contains(help->pos()))
    tip = QStringLiteral("看原话");
  if (!tip.isEmpty()) {
    QToolTip::showText(help->globalPos(), tip, this);
  } else {
    QToolTip::hideText();
    event->ignore();
  }
  return true;
}

void ProjectMemoryRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& colours = theme_.currentTheme();
  const QColor secondary = colours.secondaryLabel;
  const Geometry g = layoutFor(width());
  if (hovered_) {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    QColor fill = secondary;
    fill.setAlphaF(0.06);
    painter.fillPath(path, fill);
  }
  if (editing_) {
    painter.setFont(appFont(11, QFont::Medium));
    painter.setPen(brand_);
    painter.drawText(g.remove, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("完成"));
  } else {
    painter.setFont(appFont(12));
    painter.setPen(colours.label);
    painter.drawText(g.text, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, row_.text);
    if (hovered_)
      Icons::paint(painter, QStringLiteral("xmark"),
                   QRectF(g.remove.left() + 2, g.remove.top() + 3, 10, 10), secondary, 3);
  }
  painter.setFont(appFont(10));
  painter.setPen(secondary);
  painter.drawText(g.source, Qt::AlignLeft | Qt::AlignVCenter, sourceText());
  if (!g.chevron.isNull()) {
    const QRectF icon(g.chevron.left() + 2, g.chevron.center().y() - 4, 8, 8);
    Icons::paint(painter, expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                 icon, secondary, 3);
  }
  if (!g.quote.isNull()) {
    QPainterPath path;
    path.addRoundedRect(g.quote, 6, 6);
    QColor fill = secondary;
    fill.setAlphaF(0.06);
    painter.fillPath(path, fill);
    painter.setFont(appFont(11));
    painter.setPen(secondary);
    painter.drawText(g.quote.adjusted(8, 8, -8, -8),
                     Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                     QStringLiteral("「") + row_.sourceQuote + QStringLiteral("」"));
  }
}

void ProjectMemoryRow::enterEvent(QEnterEvent*) {
  emit hoverChanged(true);
}
void ProjectMemoryRow::leaveEvent(QEvent*) {
  emit hoverChanged(false);
}

void ProjectMemoryRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPointF at = event->position();
  const Geometry g = layoutFor(width());
  if (editing_) {
    if (g.remove.adjusted(-4, -4, 4, 4).contains(at)) emit saveRequested();
    return;
  }
  if (hovered_ && g.remove.adjusted(-4, -4, 4, 4).contains(at)) return emit deleteRequested();
  if (!g.chevron.isNull() && g.chevron.adjusted(-4, -4, 4, 4).contains(at))
    return emit quoteToggled();
  if (QRectF(0, 0, g.remove.left(), g.text.bottom() + kMemoryPadY).contains(at))
    emit editRequested();
}
