#include "features/travel/TravelEmptyView.h"

#include "features/travel/TravelService.h"
#include "features/travel/TravelViewKit.h"
#include "ui/HoverFade.h"
#include "ui/KitLayout.h"
#include "ui/RoundedFrame.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace TravelViewKit;

QList<TravelSuggestion> travelSuggestions() {
  return {{QStringLiteral("suitcase"), QStringLiteral("完整出差规划"),
           QStringLiteral("下周一北京到深圳，周三回来")},
          {QStringLiteral("airplane"), QStringLiteral("只查机票"),
           QStringLiteral("明天上海到北京的机票")},
          {QStringLiteral("train.side.front.car"), QStringLiteral("只查高铁"),
           QStringLiteral("明天上海到南京，二等座")},
          {QStringLiteral("bed.double"), QStringLiteral("只查酒店"),
           QStringLiteral("深圳福田区商务酒店，明晚入住")}};
}

TravelSuggestionCard::TravelSuggestionCard(const TravelSuggestion& suggestion,
                                           TravelService& service, ThemeManager& theme,
                                           QWidget* parent)
    : QAbstractButton(parent),
      suggestion_(suggestion),
      theme_(theme),
      hover_(HoverFade::following(this, 0)) {
  setText(suggestion.title);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* column = kitColumn(this, {10, 10, 10, 10}, 4);
  auto* head = new QHBoxLayout;
  head->setSpacing(6);
  auto* icon = new QLabel(this);
  auto* title =
      kitLabel(suggestion.title,
               kitFont(KitTextStyle::callout, QFont::DemiBold, KitTextScale::roomy), {}, this);
  head->addWidget(icon);
  head->addWidget(title);
  head->addStretch(1);
  column->addLayout(head);
  auto* example = kitLabel(suggestion.example,
                           kitFont(KitTextStyle::subheadline, QFont::Normal, KitTextScale::roomy),
                           {}, this, true);
  column->addWidget(example);
  for (QWidget* child :
       {static_cast<QWidget*>(icon), static_cast<QWidget*>(title), static_cast<QWidget*>(example)})
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
  const auto paint = [this, icon, title, example] {
    const Theme& colours = theme_.currentTheme();
    kitSetSymbol(icon, suggestion_.icon, colours.accent, 12);
    kitSetTextColour(title, colours.text);
    kitSetTextColour(example, colours.textSecondary);
    update();
  };
  paint();
  connect(&theme_, &ThemeManager::themeChanged, this, paint);
  connect(this, &QAbstractButton::clicked, &service,
          [&service, example = suggestion.example] { service.send(example); });
}

QSize TravelSuggestionCard::sizeHint() const {
  return layout()->sizeHint();
}

int TravelSuggestionCard::heightForWidth(int width) const {
  return layout()->totalHeightForWidth(width);
}

void TravelSuggestionCard::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  paintRoundedFrame(painter, rect(), 8,
                    hover_->isHovering() ? withOpacity(colours.accent, 0.06)
                                         : systemColors(theme_).controlBackground,
                    withOpacity(colours.text, 0.07));
}

bool TravelSuggestionCard::isHovered() const {
  return hover_->isHovering();
}

TravelEmptyView::TravelEmptyView(const QList<TravelSuggestion>& suggestions, TravelService& service,
                                 ThemeManager& theme, QWidget* parent)
    : QWidget(parent) {
  auto* column = kitColumn(this, {24, 24, 24, 24}, 20);
  column->addStretch(1);
  auto* suitcase = new QLabel(this);
  auto* title =
      kitLabel(QStringLiteral("出差规划助手"),
               kitFont(KitTextStyle::title3, QFont::DemiBold, KitTextScale::roomy), {}, this);
  auto* subtitle =
      kitLabel(QStringLiteral("查询机票、高铁、酒店，制定完整出行方案"),
               kitFont(KitTextStyle::callout, QFont::Normal, KitTextScale::roomy), {}, this);
  column->addWidget(suitcase, 0, Qt::AlignHCenter);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(title, 0, Qt::AlignHCenter);
  texts->addWidget(subtitle, 0, Qt::AlignHCenter);
  column->addLayout(texts);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(16, 4, 16, 0);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(8);
  for (int index = 0; index < suggestions.size(); ++index)
    grid->addWidget(new TravelSuggestionCard(suggestions.at(index), service, theme, this),
                    index / 2, index % 2);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(1, 1);
  auto* gridHolder = new QWidget(this);
  gridHolder->setLayout(grid);
  gridHolder->setMaximumWidth(560);
  auto* centred = new QHBoxLayout;
  centred->addStretch(0);
  centred->addWidget(gridHolder, 1);
  centred->addStretch(0);
  column->addLayout(centred);
  column->addStretch(1);
  const auto paint = [&theme, suitcase, title, subtitle] {
    const Theme& colours = theme.currentTheme();
    kitSetSymbol(suitcase, QStringLiteral("suitcase"), withOpacity(colours.textSecondary, 0.4), 36);
    kitSetTextColour(title, colours.text);
    kitSetTextColour(subtitle, colours.textSecondary);
  };
  paint();
  connect(&theme, &ThemeManager::themeChanged, this, paint);
}
