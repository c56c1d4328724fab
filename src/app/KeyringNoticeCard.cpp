#include "app/KeyringNoticeCard.h"

#include "state/AppState.h"
#include "ui/DesignTokens.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QLabel>
#include <QPushButton>

KeyringNoticeCard::KeyringNoticeCard(AppState& state, QWidget* parent)
    : UpdateBannerCard(Shape::card, parent), state_(state) {
  setObjectName(QStringLiteral("keyring-notice"));
  // One line across the strip while the window is wide enough, wrapped when it is not.
  auto* row = UpdateBannerCard::lineRow(this);
  auto* symbol = new QLabel(this);
  symbol->setObjectName(QStringLiteral("keyring-notice-symbol"));
  row->addWidget(symbol);
  text_ = UpdateBannerCard::lineText(AppState::credentialsNotKeptText(),
                                     DesignTokens::formTextFont(), this);
  text_->setObjectName(QStringLiteral("keyring-notice-text"));
  row->addWidget(text_, 1);
  dismiss_ = new QPushButton(QStringLiteral("知道了"), this);
  dismiss_->setObjectName(QStringLiteral("keyring-notice-dismiss"));
  dismiss_->setFlat(true);
  dismiss_->setFont(DesignTokens::formTextFont());
  dismiss_->setCursor(Qt::PointingHandCursor);
  UpdateBannerCard::fitToLine({dismiss_});
  row->addWidget(dismiss_);
  connect(dismiss_, &QPushButton::clicked, this, [this] { state_.setCredentialsNotKept(false); });
  connect(&state_, &AppState::credentialsNotKeptChanged, this, &KeyringNoticeCard::refresh);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this, &KeyringNoticeCard::refresh);
  refresh();
}

void KeyringNoticeCard::refresh() {
  auto* symbol = findChild<QLabel*>(QStringLiteral("keyring-notice-symbol"));
  symbol->setPixmap(Icons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                  ThemeManager::shared().currentTheme().accent, 16,
                                  devicePixelRatioF()));
  QPalette palette = text_->palette();
  palette.setColor(QPalette::WindowText, ThemeManager::shared().currentTheme().label);
  text_->setPalette(palette);
  const bool shown = state_.credentialsNotKept();
  if (shown == isVisibleTo(parentWidget())) return;
  setVisible(shown);
  emit shownChanged();
}
