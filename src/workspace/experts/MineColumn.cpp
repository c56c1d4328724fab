#include "workspace/experts/MineColumn.h"

#include "ui/AppFont.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QColor secondary(const ThemeManager& theme) {
  return SemanticColors::forDarkMode(theme.isDarkMode()).textSecondary;
}

QString countText(qint64 count) {
  return count > 0 ? QString::number(count) : QString();
}

}  // namespace

MineColumnButton::MineColumnButton(ThemeManager& theme, QString icon, const QString& help,
                                   std::function<void()> action, QWidget* parent)
    : QToolButton(parent), theme_(theme), icon_(std::move(icon)) {
  setFixedSize(20, 20);
  setToolTip(help);
  setCursor(Qt::PointingHandCursor);
  setAutoRaise(true);
  connect(this, &QToolButton::clicked, this, [action] {
    if (action) action();
  });
}

void MineColumnButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor color = secondary(theme_);
  if (!isEnabled()) color = withOpacity(color, 0.4);
  Icons::paint(painter, icon_, QRectF(3, 3, 14, 14), color);
}

MineSectionHeader::MineSectionHeader(ThemeManager& theme, const QString& title, qint64 count,
                                     QWidget* parent)
    : QWidget(parent),
      title_(new QLabel(title, this)),
      count_(new QLabel(::countText(count), this)) {
  auto* row = kitRow(this, {16, 10, 16, 4}, 6);
  title_->setFont(appFont(11, QFont::DemiBold));
  count_->setFont(appFont(10, QFont::Medium));
  kitSetTextColour(title_, secondary(theme));
  kitSetTextColour(count_, withOpacity(secondary(theme), 0.7));
  count_->setVisible(count > 0);
  row->addWidget(title_);
  row->addWidget(count_);
  row->addStretch(1);
}

QString MineSectionHeader::titleText() const {
  return title_->text();
}
QString MineSectionHeader::countText() const {
  return count_->text();
}

MineEmptyDetail::MineEmptyDetail(ThemeManager& theme, QString icon, const QString& title,
                                 const QString& hint, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      icon_(std::move(icon)),
      title_(new QLabel(title, this)),
      hint_(new QLabel(hint, this)) {
  auto* column = new QVBoxLayout(this);
  column->setSpacing(10);
  column->addStretch(1);
  column->addSpacing(44);  // the symbol, painted
  title_->setFont(appFont(14, QFont::DemiBold));
  title_->setAlignment(Qt::AlignHCenter);
  hint_->setFont(appFont(12));
  hint_->setAlignment(Qt::AlignHCenter);
  hint_->setWordWrap(true);
  hint_->setFixedWidth(320);
  column->addWidget(title_, 0, Qt::AlignHCenter);
  column->addWidget(hint_, 0, Qt::AlignHCenter);
  column->addStretch(1);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] { update(); });
}

QString MineEmptyDetail::titleText() const {
  return title_->text();
}
QString MineEmptyDetail::hintText() const {
  return hint_->text();
}

void MineEmptyDetail::paintEvent(QPaintEvent*) {
  kitSetTextColour(title_, theme_.currentTheme().text);
  kitSetTextColour(hint_, secondary(theme_));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRect titleRect = title_->geometry();
  Icons::paint(painter, icon_, QRectF(width() / 2.0 - 17, titleRect.top() - 54, 34, 34),
               withOpacity(secondary(theme_), 0.35));
}

MineListColumn::MineListColumn(ThemeManager& theme, const QString& title, QWidget* parent)
    : QWidget(parent), theme_(theme), title_(new QLabel(title, this)), count_(new QLabel(this)) {
  setFixedWidth(columnWidth);
  auto* column = kitColumn(this, {}, 0);
  auto* header = kitRow(nullptr, {14, 16, 14, 8}, 6);
  title_->setFont(appFont(13, QFont::DemiBold));
  count_->setFont(appFont(11, QFont::Medium));
  count_->hide();
  header->addWidget(title_);
  header->addWidget(count_);
  header->addStretch(1);
  actions_ = new QWidget(this);
  kitRow(actions_, {}, 4);
  header->addWidget(actions_);
  column->addLayout(header);
  auto* divider = new QFrame(this);
  divider->setObjectName(QStringLiteral("mineDivider"));
  divider->setFixedHeight(1);
  column->addWidget(divider);
  auto* scroll = kitScrollArea(this);
  scroll->viewport()->setAutoFillBackground(false);
  auto* host = new QWidget(scroll);
  rowsBox_ = kitColumn(host, {0, 6, 0, 6}, 0);
  rowsBox_->addStretch(1);
  scroll->setWidget(host);
  // The scroll area fills what it is given; the column paints its own background.
  host->setAutoFillBackground(false);
  column->addWidget(scroll, 1);
  connect(&theme_, &ThemeManager::themeChanged, this, [this] { applyTheme(); });
  applyTheme();
}

void MineListColumn::setCount(qint64 count) {
  count_->setText(::countText(count));
  count_->setVisible(count > 0);
}

QString MineListColumn::titleText() const {
  return title_->text();
}
QString MineListColumn::countText() const {
  return count_->text();
}

void MineListColumn::addAction(QWidget* button) {
  actions_->layout()->addWidget(button);
}

void MineListColumn::setRows(const QList<QWidget*>& rows) {
  for (QWidget* row : std::as_const(rows_)) {
    row->hide();
    rowsBox_->removeWidget(row);
    row->deleteLater();
  }
  rows_ = rows;
  int index = 0;
  for (QWidget* row : rows) rowsBox_->insertWidget(index++, row);
}

QList<QWidget*> MineListColumn::rows() const {
  return rows_;
}

void MineListColumn::applyTheme() {
  kitSetTextColour(title_, theme_.currentTheme().text);
  kitSetTextColour(count_, withOpacity(secondary(theme_), 0.7));
  update();
}

void MineListColumn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ChromeColumnBackground::color(ChromeColumnBackground::Level::list,
                                                         theme_.isDarkMode()));
  if (auto* divider = findChild<QFrame*>(QStringLiteral("mineDivider")))
    painter.fillRect(divider->geometry(), withOpacity(theme_.currentTheme().border, 0.6));
}
