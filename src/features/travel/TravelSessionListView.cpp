#include "features/travel/TravelSessionListView.h"

#include "features/travel/TravelService.h"
#include "features/travel/TravelSessionRow.h"
#include "features/travel/TravelSessionStore.h"
#include "features/travel/TravelViewKit.h"
#include "ui/KitHistoryEmpty.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace TravelViewKit;

TravelSessionListView::TravelSessionListView(TravelSessionStore& store, TravelService& service,
                                             ThemeManager& theme, QWidget* parent)
    : QWidget(parent), store_(store), service_(service), theme_(theme) {
  auto* column = kitColumn(this, {}, 0);
  auto* header =
      kitLabel(QStringLiteral("历史记录"),
               kitFont(KitTextStyle::subheadline, QFont::DemiBold, KitTextScale::roomy), {}, this);
  header->setContentsMargins(12, 14, 12, 8);
  column->addWidget(header);
  column->addWidget(new TravelDivider(theme_, Qt::Horizontal, this));

  stack_ = new QStackedLayout;
  auto* empty =
      new KitHistoryEmpty(QStringLiteral("对话结束后自动保存"), KitTextScale::roomy, this);
  empty_ = empty;
  stack_->addWidget(empty_);

  scroll_ = kitScrollArea(this);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* rowsHolder = new QWidget(scroll_);
  rowsHolder->setAutoFillBackground(false);
  rowsLayout_ = kitColumn(rowsHolder, {}, 0);
  rowsLayout_->addStretch(1);
  scroll_->setWidget(rowsHolder);
  stack_->addWidget(scroll_);
  column->addLayout(stack_, 1);

  const auto paint = [this, header, empty] {
    const Theme& colours = theme_.currentTheme();
    kitSetTextColour(header, colours.textSecondary);
    empty->setColours(colours.tertiaryLabel, colours.quaternaryLabel);
    update();
  };
  paint();
  connect(&theme_, &ThemeManager::themeChanged, this, paint);
  connect(&store_, &TravelSessionStore::sessionsChanged, this, &TravelSessionListView::rebuild);
  connect(&service_, &TravelService::currentSessionIdChanged, this,
          &TravelSessionListView::rebuild);
  rebuild();
}

QList<TravelSessionRow*> TravelSessionListView::rows() const {
  return kitLaidOut<TravelSessionRow>(rowsLayout_);
}

bool TravelSessionListView::showsEmptyState() const {
  return stack_->currentWidget() == empty_;
}

void TravelSessionListView::rebuild() {
  for (TravelSessionRow* row : rows()) {
    rowsLayout_->removeWidget(row);
    row->deleteLater();
  }
  const TravelSessionList& sessions = store_.sessions();
  int at = 0;
  for (const TravelSessionSummary& session : sessions) {
    auto* row = new TravelSessionRow(session, session.id == service_.currentSessionId(), theme_,
                                     rowsLayout_->parentWidget());
    connect(row, &QAbstractButton::clicked, &service_,
            [this, session] { service_.loadSession(session); });
    connect(row, &TravelSessionRow::deleteRequested, &store_,
            [this](const TravelSessionSummary& gone) { store_.remove(gone); });
    rowsLayout_->insertWidget(at++, row);
  }
  stack_->setCurrentWidget(sessions.isEmpty() ? empty_ : static_cast<QWidget*>(scroll_));
}

void TravelSessionListView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), systemColors(theme_).controlBackground);
}
