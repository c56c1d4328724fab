#include "features/travel/TravelSessionRow.h"

#include "features/travel/TravelViewKit.h"
#include "ui/Formatting.h"
#include "ui/HoverFade.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitMenu.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QPainter>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace TravelViewKit;

namespace {

constexpr int kBarWidth = 3;

// The title as the label lays it out at `width`, cut with "…" after its second line.
QString twoLines(const QString& title, const QFont& font, int width) {
  const auto lineEnds = [&](const QString& text) {
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QList<int> ends;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      ends.append(line.textStart() + line.textLength());
    }
    layout.endLayout();
    return ends;
  };
  const QList<int> ends = lineEnds(title);
  if (ends.size() <= 2) return title;
  QString cut = title.left(ends.at(1));
  while (!cut.isEmpty() && lineEnds(cut + QStringLiteral("…")).size() > 2) cut.chop(1);
  return cut + QStringLiteral("…");
}

}  // namespace

TravelSessionRow::TravelSessionRow(const TravelSessionSummary& session, bool isActive,
                                   ThemeManager& theme, QWidget* parent)
    : QAbstractButton(parent),
      session_(session),
      isActive_(isActive),
      theme_(theme),
      hover_(HoverFade::following(this, 0)) {
  setText(session.title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = kitColumn(this, {kBarWidth + 12, 10, 12, 10}, 4);
  title_ = kitLabel(session.title,
                    kitFont(KitTextStyle::callout, isActive ? QFont::DemiBold : QFont::Normal,
                            KitTextScale::roomy),
                    {}, this, true);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  time_ = kitLabel(timeText(), kitFont(KitTextStyle::footnote, QFont::Normal, KitTextScale::roomy),
                   {}, this);
  time_->setAttribute(Qt::WA_TransparentForMouseEvents);
  column->addWidget(title_);
  column->addWidget(time_);
  applyColours();
  connect(&theme_, &ThemeManager::themeChanged, this, &TravelSessionRow::applyColours);
}

QString TravelSessionRow::timeText() const {
  return timeLabel(session_.createdAt, QDateTime::currentDateTime());
}

QString TravelSessionRow::timeLabel(const QDateTime& at, const QDateTime& now) {
  const QDate day = at.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return Formatting::dateTime(at, QStringLiteral("HH:mm"));
  if (day == today.addDays(-1)) return QStringLiteral("昨天");
  return Formatting::dateTime(at, QStringLiteral("M月d日"));
}

void TravelSessionRow::applyColours() {
  const Theme& colours = theme_.currentTheme();
  kitSetTextColour(title_, isActive_ ? colours.accent : colours.text);
  kitSetTextColour(time_, colours.textSecondary);
  update();
}

QSize TravelSessionRow::sizeHint() const {
  return layout()->sizeHint();
}

int TravelSessionRow::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

void TravelSessionRow::resizeEvent(QResizeEvent* event) {
  // The title is cut to two lines at the width it has now.
  const int titleWidth = width() - kBarWidth - 24;
  if (titleWidth > 0) {
    const QString shown = twoLines(session_.title, title_->font(), titleWidth);
    if (title_->text() != shown) title_->setText(shown);
  }
  QAbstractButton::resizeEvent(event);
}

void TravelSessionRow::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  if (isActive_)
    painter.fillRect(rect(), withOpacity(colours.accent, 0.08));
  else if (hover_->isHovering())
    painter.fillRect(rect(), withOpacity(colours.text, 0.05));
  if (isActive_) painter.fillRect(QRect(0, 0, kBarWidth, height()), colours.accent);
}

bool TravelSessionRow::isHovered() const {
  return hover_->isHovering();
}

void TravelSessionRow::contextMenuEvent(QContextMenuEvent* event) {
  KitMenu menu(this);
  QAction* remove =
      menu.addAction(Icons::icon(QStringLiteral("trash"), theme_.currentTheme().destructive),
                     QStringLiteral("删除"));
  connect(remove, &QAction::triggered, this, [this] { Q_EMIT deleteRequested(session_); });
  menu.exec(event->globalPos());
}
