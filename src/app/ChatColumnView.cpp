#include "app/ChatColumnView.h"

#include "app/ViewPlaceholder.h"
#include "chat/composer/ChatComposerView.h"

#include <QVBoxLayout>

ChatColumnView::ChatColumnView(ComposerModel& composer, ThemeManager& theme, QWidget* parent)
    : QWidget(parent), composer_(new ChatComposerView(composer, theme, this)) {
  setObjectName(QStringLiteral("ChatPanelView"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(new ViewPlaceholder(QStringLiteral("ChatMessagesScrollView"), QString(), this),
                    1);
  auto* foot = new QVBoxLayout;
  foot->setContentsMargins(16, 8, 16, 16);
  foot->addWidget(composer_);
  foot_ = foot;
  column->addLayout(foot);
}

void ChatColumnView::setComposerLists(QWidget* lists) {
  lists->setParent(this);
  foot_->insertWidget(0, lists);
}

void ChatColumnView::setComposerTools(QWidget* tools) {
  tools->setParent(this);
  foot_->addWidget(tools);
}
