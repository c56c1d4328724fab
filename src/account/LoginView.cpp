#include "account/LoginView.h"

#include "account/FeishuLoginPanel.h"
#include "account/LoginBrandPanel.h"
#include "account/LoginCard.h"
#include "account/LoginLabel.h"
#include "account/LoginTabBar.h"
#include "platform/SystemAppearance.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/LoginColors.h"
#include "ui/ReduceMotionAnimation.h"

#include <QAbstractAnimation>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {

constexpr int kCardPadding = 40;
constexpr int kCardMaxWidth = 440;
constexpr int kCardMargin = 40;
// The change of panel runs with the tab tile's slide.
constexpr int kPanelFadeMSecs = 180;

}  // namespace

LoginView::LoginView(Collaborators collaborators, LoginTab selectedTab, QWidget* parent)
    : QWidget(parent), collaborators_(std::move(collaborators)), selectedTab_(selectedTab) {
  setObjectName(QStringLiteral("login-view"));
  auto* halves = kitRow(this, {}, 0);
  halves->addWidget(new LoginBrandPanel(this));

  // The area around the card follows the window background of the appearance.
  auto* area = new QWidget(this);
  area->setAutoFillBackground(true);
  area->setBackgroundRole(QPalette::Window);
  halves->addWidget(area, 1);
  auto* areaColumn = new QVBoxLayout(area);
  areaColumn->setContentsMargins(kCardMargin, 0, kCardMargin, 0);
  areaColumn->addStretch(1);

  auto* card = new LoginCard(area);
  card->setObjectName(QStringLiteral("login-card"));
  card->setMaximumWidth(kCardMaxWidth);
  auto* column = kitColumn(card, {kCardPadding, kCardPadding, kCardPadding, kCardPadding}, 24);
  column->setSizeConstraint(QLayout::SetFixedSize);

  auto* heading = new QVBoxLayout();
  heading->setSpacing(6);
  heading->addWidget(LoginLabel::make(QStringLiteral("登录账号"), appLabelFont(22, QFont::DemiBold),
                                      LoginColors::light().ink, card));
  heading->addWidget(LoginLabel::make(QStringLiteral("选择登录方式"), appLabelFont(13),
                                      LoginColors::light().subtitle, card));
  column->addLayout(heading);

  tabBar_ =
      new LoginTabBar({QStringLiteral("手机号登录"), QStringLiteral("飞书登录")},
                      selectedTab_ == LoginTab::phone ? 0 : 1, collaborators_.appearance, card);
  tabBar_->setObjectName(QStringLiteral("login-tabs"));
  column->addWidget(tabBar_, 0, Qt::AlignHCenter);
  connect(tabBar_, &LoginTabBar::tabPressed, this,
          [this](int index) { selectTab(index == 0 ? LoginTab::phone : LoginTab::feishu); });

  panelHolder_ = new QVBoxLayout();
  panelHolder_->setContentsMargins(0, 0, 0, 0);
  column->addLayout(panelHolder_);
  makePanel();

  auto* cardRow = new QHBoxLayout();
  cardRow->addStretch(1);
  cardRow->addWidget(card);
  cardRow->addStretch(1);
  areaColumn->addLayout(cardRow);
  areaColumn->addStretch(1);
}

QAbstractAnimation* LoginView::panelTransition() const {
  if (!panelTransition_ || panelTransition_->state() != QAbstractAnimation::Running) return nullptr;
  return panelTransition_;
}

void LoginView::selectTab(LoginTab tab) {
  if (tab == selectedTab_) return;
  selectedTab_ = tab;
  tabBar_->setSelected(tab == LoginTab::phone ? 0 : 1);
  makePanel();
  fadePanelIn();
}

void LoginView::fadePanelIn() {
  if (panelTransition_) panelTransition_->stop();
  auto* effect = new QGraphicsOpacityEffect(panel_);
  effect->setOpacity(0);
  panel_->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", this);
  fade->setDuration(kPanelFadeMSecs);
  fade->setEasingCurve(QEasingCurve::InOutQuad);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  // Drawn plain once in: an opacity effect renders the panel off screen.
  connect(fade, &QAbstractAnimation::finished, panel_,
          [panel = panel_] { panel->setGraphicsEffect(nullptr); });
  panelTransition_ = fade;
  ReduceMotionAnimation::start(fade, QAbstractAnimation::DeleteWhenStopped,
                               collaborators_.appearance);
}

void LoginView::makePanel() {
  if (panel_) {
    // Hidden first, so the panel stops its timer or its QR login as it leaves.
    panel_->hide();
    panel_->deleteLater();
  }
  // The success hand-off holds the collaborators, not the view: a login that lands after the
  // view has gone still completes.
  auto onSuccess = [collaborators = collaborators_](const OAuthData& data) {
    completeLogin(data, collaborators);
  };
  if (selectedTab_ == LoginTab::phone) {
    panel_ = new PhoneLoginPanel(collaborators_.client, onSuccess, collaborators_.countdownTimer);
  } else {
    panel_ = new FeishuLoginPanel(collaborators_.qrLogin, collaborators_.config,
                                  collaborators_.clock, onSuccess, collaborators_.badgeScheduler);
  }
  panel_->setFixedWidth(cardContentWidth);
  panelHolder_->addWidget(panel_);
}

void LoginView::completeLogin(const OAuthData& data, const Collaborators& collaborators) {
  if (collaborators.beforeSignIn) collaborators.beforeSignIn();
  AppState::storeSignIn(data, collaborators.config, collaborators.keychain, collaborators.client,
                        &collaborators.state);
  collaborators.state.checkAuthStatus();
}
