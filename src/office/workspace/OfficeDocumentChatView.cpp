#include "office/workspace/OfficeDocumentChatView.h"

#include "office/workspace/OfficeDocumentChat.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "ui/UnavailableNotice.h"
#include "web/host/EmbeddedSiteView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

OfficeDocumentChatView::OfficeDocumentChatView(OfficeDocumentChat& chat, ThemeManager& theme,
                                               QWidget* parent)
    : QWidget(parent), chat_(chat), theme_(theme) {
  setMinimumWidth(320);
  setMaximumWidth(600);
  auto* column = kitColumn(this, {}, 0);

  auto* header = new QWidget(this);
  header->setFixedHeight(44);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(12, 0, 12, 0);
  brand_ = new QLabel(header);
  row->addWidget(brand_);
  auto* name = new QLabel(QStringLiteral("Velto"), header);
  name->setFont(appFont(14, QFont::DemiBold));
  row->addWidget(name);
  row->addStretch(1);
  const auto button = [&](const QString& help) {
    auto* tool = new QToolButton(header);
    tool->setAutoRaise(true);
    tool->setToolTip(help);
    tool->setAccessibleName(help);
    row->addWidget(tool);
    return tool;
  };
  newChat_ = button(QStringLiteral("新对话"));
  connect(newChat_, &QToolButton::clicked, this, [this] { chat_.startNewChat(); });
  close_ = button(QStringLiteral("收起文档对话"));
  connect(close_, &QToolButton::clicked, this, [this] { chat_.setVisible(false); });
  column->addWidget(header);

  failure_ = new QLabel(this);
  failure_->setWordWrap(true);
  failure_->setContentsMargins(8, 8, 8, 8);
  failure_->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(failure_);

  if (chat_.host())
    column->addWidget(new EmbeddedSiteView(*chat_.host(), std::nullopt, this), 1);
  else
    column->addWidget(
        new UnavailableNotice(UnavailableNotice::cannotOpenHere(QStringLiteral("文档对话")), this),
        1);
  connect(&chat_, &OfficeDocumentChat::changed, this, &OfficeDocumentChatView::refresh);
  connect(&theme_, &ThemeManager::themeChanged, this, &OfficeDocumentChatView::applyTheme);
  applyTheme();
  refresh();
}

void OfficeDocumentChatView::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  brand_->setPixmap(Icons::pixmap(QStringLiteral("bubble.left.and.sparkles"), theme.text, 18));
  newChat_->setIcon(Icons::icon(QStringLiteral("plus.bubble"), theme.textSecondary, 16));
  close_->setIcon(Icons::icon(QStringLiteral("xmark"), theme.textSecondary, 16));
}

void OfficeDocumentChatView::refresh() {
  failure_->setText(chat_.failure().value_or(QString()));
  failure_->setVisible(chat_.failure().has_value());
}
