#include "workspace/experts/CompanyProjectRows.h"

#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/PersonalCentreColors.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace {

QColor secondaryText(const ThemeManager& theme) {
  return SemanticColors::forDarkMode(theme.isDarkMode()).textSecondary;
}

// A padlock of about 8 points: shackle and body.
void paintLock(QPainter& painter, const QRectF& box, const QColor& color) {
  painter.save();
  painter.setPen(QPen(color, 1.1));
  painter.setBrush(Qt::NoBrush);
  const QRectF shackle(box.left() + box.width() * 0.22, box.top(), box.width() * 0.56,
                       box.height() * 0.6);
  painter.drawArc(shackle, 0, 180 * 16);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawRoundedRect(
      QRectF(box.left(), box.top() + box.height() * 0.42, box.width(), box.height() * 0.58), 1.2,
      1.2);
  painter.restore();
}

}  // namespace

QString cappedCount(qint64 count) {
  return count > 99 ? QStringLiteral("99+") : QString::number(count);
}

CompanyRowBase::CompanyRowBase(ThemeManager& theme, bool isActive, std::function<void()> onOpen,
                               QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      isActive_(isActive),
      onOpen_(std::move(onOpen)),
      hover_(HoverFade::following(this, 0)) {
  setMinimumHeight(36);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void CompanyRowBase::paintBackground(QPainter& painter) {
  const qreal opacity = isActive_ ? 0.07 : hover_->isHovering() ? 0.05 : 0;
  if (opacity <= 0) return;
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()).adjusted(10, 0, -10, 0), 12, 12);
  painter.fillPath(path, withOpacity(theme_.currentTheme().primary, opacity));
}

qreal CompanyRowBase::paintBadge(QPainter& painter, const QString& text, qreal right) {
  const QFont font = appFont(10, QFont::DemiBold);
  const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
  const qreal h = QFontMetricsF(font).height() + 2;
  const QRectF capsule(right - textWidth - 10, (height() - h) / 2, textWidth + 10, h);
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme_.currentTheme().systemRed);
  painter.drawRoundedRect(capsule, h / 2, h / 2);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(capsule, Qt::AlignCenter, text);
  return capsule.left();
}

void CompanyRowBase::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onOpen_)
    onOpen_();
}

CompanyProjectRow::CompanyProjectRow(ThemeManager& theme, CompanyProject project, bool isActive,
                                     std::function<void()> onOpen, QWidget* parent)
    : CompanyRowBase(theme, isActive, std::move(onOpen), parent), project_(std::move(project)) {
  setToolTip(project_.title);
  // The row paints its title; a screen reader (and the test hook) hears it by name.
  setAccessibleName(project_.title);
}

QString CompanyProjectRow::statusLabel() const {
  return CompanyProjectStatusStyle::label(project_.status, project_.kind);
}

std::optional<QString> CompanyProjectRow::badgeText() const {
  if (!project_.unreadMentions || *project_.unreadMentions <= 0) return std::nullopt;
  return cappedCount(*project_.unreadMentions);
}

QString CompanyProjectRow::badgeToolTip() const {
  return QString::number(project_.unreadMentions.value_or(0)) + QStringLiteral(" 条消息 @ 了你");
}

bool CompanyProjectRow::showsLock() const {
  return project_.status == QLatin1String("ended") ||
         project_.status == QLatin1String("ended_achieved") ||
         project_.status == QLatin1String("ended_missed");
}

void CompanyProjectRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintBackground(painter);
  const Theme& colours = theme_.currentTheme();
  const QColor status = PersonalCentreColors::status(
      CompanyProjectStatusStyle::color(project_.status, theme_.isDarkMode()));
  // The status dot, centred in a 20-point frame after the 16-point padding.
  const QRectF dot(16 + 6, height() / 2.0 - 4, 8, 8);
  if (project_.status == QLatin1String("nodata")) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(status, 0.3));
    painter.drawEllipse(dot);
    painter.setPen(QPen(status, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(dot.adjusted(0.5, 0.5, -0.5, -0.5));
  } else {
    painter.setPen(Qt::NoPen);
    painter.setBrush(status);
    painter.drawEllipse(dot);
  }
  qreal right = width() - 16;
  if (const std::optional<QString> badge = badgeText())
    right = paintBadge(painter, *badge, right) - 8;
  const QFont labelFont = appFont(11);
  const QString label = statusLabel();
  const qreal labelWidth = QFontMetricsF(labelFont).horizontalAdvance(label);
  painter.setFont(labelFont);
  painter.setPen(secondaryText(theme_));
  painter.drawText(QRectF(right - labelWidth, 0, labelWidth, height()), Qt::AlignVCenter, label);
  right -= labelWidth;
  if (showsLock()) {
    paintLock(painter, QRectF(right - 2 - 7, height() / 2.0 - 4.5, 7, 9), secondaryText(theme_));
    right -= 11;
  }
  const QFont titleFont = appFont(13, isActive_ ? QFont::DemiBold : QFont::Normal);
  painter.setFont(titleFont);
  painter.setPen(isActive_ ? colours.primary : colours.label);
  const qreal left = 16 + 20 + 8;
  const QRectF titleBox(left, 0, std::max<qreal>(0, right - 4 - left), height());
  painter.drawText(
      titleBox, Qt::AlignVCenter,
      QFontMetricsF(titleFont).elidedText(project_.title, Qt::ElideRight, titleBox.width()));
}

MyTodosRow::MyTodosRow(ThemeManager& theme, std::optional<qint64> overdue, bool isActive,
                       std::function<void()> onOpen, QWidget* parent)
    : CompanyRowBase(theme, isActive, std::move(onOpen), parent), overdue_(overdue) {
  setToolTip(QStringLiteral("我在各公司项目里还没办完的待办"));
  setAccessibleName(QStringLiteral("我的待办"));
}

std::optional<QString> MyTodosRow::badgeText() const {
  if (!overdue_ || *overdue_ <= 0) return std::nullopt;
  return QStringLiteral("逾期 ") + cappedCount(*overdue_);
}

QString MyTodosRow::badgeToolTip() const {
  return QString::number(overdue_.value_or(0)) + QStringLiteral(" 项待办已逾期");
}

void MyTodosRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  paintBackground(painter);
  const Theme& colours = theme_.currentTheme();
  Icons::paint(painter, QStringLiteral("checklist"), QRectF(16 + 3, height() / 2.0 - 7, 14, 14),
               isActive_ ? colours.primary : secondaryText(theme_));
  qreal right = width() - 16;
  if (const std::optional<QString> badge = badgeText())
    right = paintBadge(painter, *badge, right) - 4;
  painter.setFont(appFont(13, isActive_ ? QFont::DemiBold : QFont::Normal));
  painter.setPen(isActive_ ? colours.primary : colours.label);
  painter.drawText(QRectF(16 + 20 + 8, 0, right - 44, height()), Qt::AlignVCenter,
                   QStringLiteral("我的待办"));
}

CompanyProjectsUnavailableRow::CompanyProjectsUnavailableRow(ThemeManager& theme,
                                                             const QString& why, bool loading,
                                                             std::function<void()> onRetry,
                                                             QWidget* parent)
    : QWidget(parent), theme_(theme) {
  setMinimumHeight(32);
  setToolTip(QStringLiteral("公司项目没拉到：") + why);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 0, 16, 0);
  row->addStretch(1);
  retry_ = new QPushButton(loading ? QStringLiteral("查询中…") : QStringLiteral("重试"), this);
  retry_->setFlat(true);
  retry_->setFont(appFont(11));
  retry_->setEnabled(!loading);
  retry_->setCursor(Qt::PointingHandCursor);
  QPalette palette = retry_->palette();
  palette.setColor(QPalette::ButtonText, theme.currentTheme().primary);
  retry_->setPalette(palette);
  connect(retry_, &QPushButton::clicked, this, [onRetry] {
    if (onRetry) onRetry();
  });
  row->addWidget(retry_);
}

void CompanyProjectsUnavailableRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor muted = secondaryText(theme_);
  Icons::paint(painter, QStringLiteral("exclamationmark.circle"),
               QRectF(16 + 3, height() / 2.0 - 7, 14, 14), muted);
  painter.setFont(appFont(12));
  painter.setPen(muted);
  painter.drawText(QRectF(16 + 20 + 8, 0, width(), height()), Qt::AlignVCenter,
                   QStringLiteral("公司项目暂时查不到"));
}
