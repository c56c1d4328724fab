#include "web/sidepanel/CloudPCTabContent.h"

#include "core/Guarded.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "web/host/H5PanelController.h"
#include "web/host/PanelToolbar.h"
#include "web/sidepanel/CloudPCControl.h"
#include "web/sidepanel/PooledWebViewHost.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The screen's area: black around the scaled screen, nothing once the cloud PC is closed.
class ScreenArea : public QWidget {
 public:
  ScreenArea(std::function<void()> placed, QWidget* parent)
      : QWidget(parent), placed_(std::move(placed)) {
    setObjectName(QStringLiteral("cloudPCScreen"));
  }
  void setBands(bool bands) {
    bands_ = bands;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (bands_) QPainter(this).fillRect(rect(), Qt::black);
  }
  void resizeEvent(QResizeEvent*) override { placed_(); }

 private:
  std::function<void()> placed_;
  bool bands_ = true;
};

}  // namespace

CloudPCTabContent::Screen CloudPCTabContent::screenIn(QSize area, bool closed) {
  if (closed || area.width() <= 0 || area.height() <= 0) return {QRect(QPoint(), area), 1};
  const double scale =
      std::min(double(area.width()) / screenWidth, double(area.height()) / screenHeight);
  const QSize size(int(std::lround(screenWidth * scale)), int(std::lround(screenHeight * scale)));
  const QPoint origin((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
  return {QRect(origin, size), scale};
}

CloudPCTabContent::CloudPCTabContent(const SidePanelTab& tab, const PanelOwner& owner,
                                     Environment environment, QWidget* parent)
    : QWidget(parent),
      tab_(tab),
      owner_(owner),
      environment_(std::move(environment)),
      toolbar_(new QWidget(this)),
      divider_(new QWidget(this)),
      icon_(new QLabel(toolbar_)),
      title_(new QLabel(toolbar_)),
      status_(new QLabel(toolbar_)),
      takeover_(new QPushButton(toolbar_)),
      enlarge_(PanelToolbar::tabButton(QStringLiteral("enlarge"), QString(), toolbar_)),
      reconnect_(PanelToolbar::tabButton(QStringLiteral("reconnect"), QString(), toolbar_)),
      area_(new ScreenArea([this] { placeScreen(); }, this)),
      host_(new PooledWebViewHost(environment_.pool, tab, owner, std::nullopt, 1.0, area_)) {
  setObjectName(QStringLiteral("CloudPCTabContent"));
  auto* column = kitColumn(this, {}, 0);
  toolbar_->setAutoFillBackground(true);
  auto* row = kitRow(toolbar_, {14, 8, 14, 8}, 8);
  title_->setFont(appFont(13, QFont::Medium));
  title_->setTextFormat(Qt::PlainText);
  status_->setObjectName(QStringLiteral("status"));
  status_->setFont(appFont(11));
  takeover_->setObjectName(QStringLiteral("takeover"));
  takeover_->setFont(appFont(11, QFont::Medium));
  reconnect_->setToolTip(QStringLiteral("重新连接画面"));
  row->addWidget(icon_);
  row->addWidget(title_);
  row->addWidget(status_);
  row->addStretch(1);
  row->addWidget(takeover_);
  row->addWidget(enlarge_);
  row->addWidget(reconnect_);
  divider_->setFixedHeight(1);
  divider_->setAutoFillBackground(true);
  column->addWidget(toolbar_);
  column->addWidget(divider_);
  column->addWidget(area_, 1);
  if (environment_.makeBlocker) blocker_ = environment_.makeBlocker(host_);

  connect(takeover_, &QPushButton::clicked, this, [this] {
    const bool aiControls = environment_.control.controller(tab_.id).value_or(
                                CloudPCControl::Controller::ai) == CloudPCControl::Controller::ai;
    environment_.control.requestControl(aiControls, tab_, owner_,
                                        guarded(this, [this] { reconnect(); }));
  });
  connect(enlarge_, &QToolButton::clicked, this, [this] {
    environment_.control.setEnlarged(!environment_.control.isEnlarged(tab_.id), tab_.id);
  });
  connect(reconnect_, &QToolButton::clicked, this, &CloudPCTabContent::reconnect);
  connect(&environment_.control, &CloudPCControl::changed, this, &CloudPCTabContent::render);
  connect(&environment_.theme, &ThemeManager::themeChanged, this, &CloudPCTabContent::render);
  render();
  startCheck();
}

CloudPCTabContent::~CloudPCTabContent() {
  if (checkAlive_) *checkAlive_ = false;
}

void CloudPCTabContent::showTab(const SidePanelTab& tab) {
  const bool moved = tab.url != tab_.url;
  tab_ = tab;
  render();
  if (moved) startCheck();
}

void CloudPCTabContent::reconnect() {
  environment_.pool.controller(tab_.id).goHome();
}

void CloudPCTabContent::render() {
  const Theme& theme = environment_.theme.currentTheme();
  CloudPCControl& control = environment_.control;
  const bool user = control.controller(tab_.id).value_or(CloudPCControl::Controller::ai) ==
                    CloudPCControl::Controller::user;
  const bool closed = control.isClosed(tab_);
  const bool enlarged = control.isEnlarged(tab_.id);

  PanelToolbar::applyColors(toolbar_, divider_, theme);
  icon_->setPixmap(
      Icons::pixmap(QStringLiteral("desktopcomputer"), theme.accent, 12, devicePixelRatioF()));
  title_->setText(tab_.displayTitle());

  QPalette statusColours = status_->palette();
  if (closed) {
    status_->setText(QStringLiteral("已关闭"));
    statusColours.setColor(QPalette::WindowText, theme.textSecondary);
  } else if (user) {
    status_->setText(QStringLiteral("你在操作"));
    statusColours.setColor(QPalette::WindowText,
                          SystemColors::forDarkMode(environment_.theme.isDarkMode()).orange);
  } else {
    status_->setText(QStringLiteral("AI 操作中"));
    statusColours.setColor(QPalette::WindowText, theme.textSecondary);
  }
  status_->setPalette(statusColours);

  takeover_->setVisible(!closed);
  takeover_->setText(user ? QStringLiteral("交还给 AI") : QStringLiteral("我来操作"));
  takeover_->setToolTip(user ? QStringLiteral("处理完了，交还给 AI 继续")
                             : QStringLiteral("暂停 AI，自己在云电脑上操作（比如登录、输验证码）"));
  takeover_->setEnabled(!control.inFlight(tab_.id));
  enlarge_->setVisible(!closed);
  enlarge_->setIcon(Icons::icon(enlarged ? QStringLiteral("arrow.down.right.and.arrow.up.left")
                                         : QStringLiteral("arrow.up.left.and.arrow.down.right"),
                                theme.textSecondary, 12));
  enlarge_->setToolTip(enlarged ? QStringLiteral("还原画面大小")
                                : QStringLiteral("放大画面（对话区收窄）"));
  reconnect_->setIcon(Icons::icon(QStringLiteral("arrow.clockwise"), theme.textSecondary, 12));
  static_cast<ScreenArea*>(area_)->setBands(!closed);
  if (blocker_) blocker_->setVisible(!user && !closed);
  placeScreen();
}

void CloudPCTabContent::placeScreen() {
  const Screen screen = screenIn(area_->size(), environment_.control.isClosed(tab_));
  host_->setGeometry(screen.frame);
  host_->update(tab_, owner_, std::nullopt, screen.zoom);
}

void CloudPCTabContent::startCheck() {
  if (checkAlive_) *checkAlive_ = false;
  checkAlive_ = std::make_shared<bool>(true);
  check(checkAlive_);
}

// One round of the state check: stop once the cloud PC is known closed, else ask the store,
// reload the page once when this round found it closed, and ask again 10 seconds later.
void CloudPCTabContent::check(std::shared_ptr<bool> alive) {
  if (!*alive) return;
  const std::optional<QString> token =
      environment_.viewToken ? environment_.viewToken(tab_.url) : std::nullopt;
  if (token && environment_.control.isClosed(tab_)) return;
  environment_.control.pollState(tab_, [this, alive](bool closed) {
    if (!*alive) return;
    if (closed) {
      reconnect();
      return;
    }
    if (environment_.schedule)
      environment_.schedule(checkInterval, [this, alive] { check(alive); });
  });
}
