#include "office/blueprints/BlueprintSessionListView.h"

#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintSessionStore.h"
#include "office/blueprints/BlueprintWidgets.h"
#include "ui/AppFont.h"
#include "ui/BlueprintColors.h"
#include "ui/Icons.h"
#include "ui/KitHistoryEmpty.h"
#include "ui/KitLayout.h"
#include "ui/KitMenu.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace BlueprintWidgets;

BlueprintSessionRow::BlueprintSessionRow(BlueprintSessionSummary session, bool isActive,
                                         QWidget* parent)
    : QWidget(parent), session_(std::move(session)), isActive_(isActive) {
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  auto* column = kitColumn(this, {15, 10, 12, 10}, 4);
  QLabel* title = label(
      session_.title, appFont(13, isActive ? QFont::DemiBold : QFont::Normal),
      [isActive](const BlueprintColors& c) { return isActive ? c.purple : c.label; }, this);
  title->setWordWrap(true);
  title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2);
  column->addWidget(title);
  column->addWidget(label(
      detailText(), appFont(11), [](const BlueprintColors& c) { return c.secondaryLabel; }, this));
}

QString BlueprintSessionRow::dateText(const QDateTime& createdAt, const QDateTime& now) {
  const QDate day = createdAt.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return createdAt.toLocalTime().toString(QStringLiteral("HH:mm"));
  if (day == today.addDays(-1)) return QStringLiteral("昨天");
  return createdAt.toLocalTime().toString(QStringLiteral("M月d日"));
}

QString BlueprintSessionRow::detailText() const {
  QString text = dateText(session_.createdAt, QDateTime::currentDateTime());
  if (session_.pageCount >= 1) text += QStringLiteral(" · %1页").arg(session_.pageCount);
  return text;
}

void BlueprintSessionRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const BlueprintColors colours = BlueprintColors::current();
  if (isActive_)
    painter.fillRect(rect(), colours.activeFill);
  else if (hovered_)
    painter.fillRect(rect(), colours.hoverFill);
  if (isActive_) painter.fillRect(QRect(0, 0, 3, height()), colours.purple);
}

void BlueprintSessionRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void BlueprintSessionRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void BlueprintSessionRow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) Q_EMIT clicked();
}

void BlueprintSessionRow::contextMenuEvent(QContextMenuEvent* event) {
  auto* menu = new KitMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* remove =
      menu->addAction(Icons::icon(QStringLiteral("trash"), BlueprintColors::current().destructive),
                      QStringLiteral("删除"));
  connect(remove, &QAction::triggered, this, &BlueprintSessionRow::deleteRequested);
  menu->popup(event->globalPos());
}

BlueprintSessionListView::BlueprintSessionListView(BlueprintSessionStore& store,
                                                   BlueprintService& service, QWidget* parent)
    : QWidget(parent), store_(store), service_(service) {
  setFixedWidth(200);
  auto* column = kitColumn(this, {}, 0);
  QWidget* header = pane([](const BlueprintColors& c) { return c.controlBackground; }, this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 14, 12, 8);
  headerRow->addWidget(label(
      QStringLiteral("历史记录"), appFont(12, QFont::DemiBold),
      [](const BlueprintColors& c) { return c.secondaryLabel; }, header));
  headerRow->addStretch();
  column->addWidget(header);
  column->addWidget(divider(this));
  body_ = new QStackedWidget(this);
  empty_ = pane([](const BlueprintColors& c) { return c.controlBackground; }, body_);
  auto* lines = new KitHistoryEmpty(QStringLiteral("生成后自动保存"), KitTextScale::roomy, empty_);
  kitColumn(empty_, {}, 0)->addWidget(lines);
  const auto colourLines = [lines] {
    const BlueprintColors colours = BlueprintColors::current();
    lines->setColours(colours.tertiaryLabel, colours.quaternaryLabel);
  };
  colourLines();
  BlueprintColors::followTheme(lines, colourLines);
  body_->addWidget(empty_);
  auto* scroll = new QScrollArea(body_);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  listContent_ = pane([](const BlueprintColors& c) { return c.controlBackground; });
  rows_ = kitColumn(listContent_, {}, 0);
  scroll->setWidget(listContent_);
  body_->addWidget(scroll);
  column->addWidget(body_, 1);
  connect(&store_, &BlueprintSessionStore::sessionsChanged, this,
          &BlueprintSessionListView::rebuild);
  connect(&service_, &BlueprintService::messagesChanged, this, &BlueprintSessionListView::rebuild);
  rebuild();
}

QList<BlueprintSessionRow*> BlueprintSessionListView::rows() const {
  return rowList_;
}

bool BlueprintSessionListView::showsEmptyState() const {
  return body_->currentWidget() == empty_;
}

void BlueprintSessionListView::rebuild() {
  // Rows go later: the click or menu that asked for this may still be running in one.
  for (BlueprintSessionRow* row : std::exchange(rowList_, {})) {
    row->hide();
    row->deleteLater();
  }
  while (QLayoutItem* item = rows_->takeAt(0)) delete item;
  for (const BlueprintSessionSummary& session : store_.sessions()) {
    auto* row =
        new BlueprintSessionRow(session, session.id == service_.currentSessionId(), listContent_);
    connect(row, &BlueprintSessionRow::clicked, this,
            [this, session] { service_.loadSession(session); });
    connect(row, &BlueprintSessionRow::deleteRequested, this,
            [this, session] { store_.remove(session); });
    rows_->addWidget(row);
    rowList_.append(row);
  }
  rows_->addStretch();
  body_->setCurrentWidget(store_.sessions().isEmpty() ? empty_ : body_->widget(1));
}
