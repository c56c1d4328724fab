#include "features/dataanalysis/DADashboardPanelView.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "features/dataanalysis/DADashboardController.h"
#include "features/dataanalysis/DADashboardScripts.h"
#include "features/dataanalysis/DAViewKit.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"
#include "ui/WithOpacity.h"
#include "web/host/WebView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

DADashboardPanelView::DADashboardPanelView(
    DADashboardEnvironment environment, const ConfigManager& config, std::optional<QString> token,
    std::function<void(const QJsonObject&)> onContextInjected,
    std::function<QJsonObject()> currentContext, QWidget* parent)
    : QWidget(parent), ctrl_(new DADashboardController(this)), toolbar_(new QWidget(this)) {
  const DeploymentDataAnalysis deployment = environment.deployment;
  auto* column = kitColumn(this, {}, 0);
  toolbar_->installEventFilter(this);
  auto* row = kitRow(toolbar_, {14, 8, 14, 8}, 8);
  back_ = toolButton(QStringLiteral("chevron.left"), QStringLiteral("返回上一页"));
  forward_ = toolButton(QStringLiteral("chevron.right"), QStringLiteral("前进"));
  KitSymbolButton* home = toolButton(QStringLiteral("house"), QStringLiteral("返回首页"));
  auto* icon = new QLabel(toolbar_);
  icon->setObjectName(QStringLiteral("toolbarIcon"));
  auto* title = new QLabel(QStringLiteral("数据看板"), toolbar_);
  title->setObjectName(QStringLiteral("toolbarTitle"));
  title->setFont(appFont(13, QFont::Medium));
  KitSymbolButton* refresh =
      toolButton(QStringLiteral("arrow.clockwise"), QStringLiteral("刷新页面"));
  for (QWidget* item :
       {static_cast<QWidget*>(back_), static_cast<QWidget*>(forward_), static_cast<QWidget*>(home),
        static_cast<QWidget*>(icon), static_cast<QWidget*>(title)})
    row->addWidget(item);
  row->addStretch();
  row->addWidget(refresh);
  const std::optional<QString> tenant = config.tenantCode();
  if (tenant && !deployment.debugTenantCode.isEmpty() && *tenant == deployment.debugTenantCode) {
    debug_ =
        toolButton(QStringLiteral("ant"), QStringLiteral("调试：检查 daContext 桥是否可用"), true);
    row->addWidget(debug_);
    connect(debug_, &QAbstractButton::clicked, this, &DADashboardPanelView::probeBridge);
  }
  column->addWidget(toolbar_);
  auto* divider = new QWidget(this);
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  divider->installEventFilter(this);
  column->addWidget(divider);

  dashboard_ =
      new DADashboardWebView(std::move(environment), *ctrl_, std::move(token),
                             std::move(onContextInjected), std::move(currentContext), this);
  column->addWidget(dashboard_, 1);

  const auto withView = [this](auto action) {
    return [this, action] {
      if (ctrl_->webView) action(ctrl_->webView.data());
    };
  };
  connect(back_, &QAbstractButton::clicked, this, withView([](WebView* view) { view->back(); }));
  connect(forward_, &QAbstractButton::clicked, this,
          withView([](WebView* view) { view->forward(); }));
  connect(refresh, &QAbstractButton::clicked, this,
          withView([](WebView* view) { view->reloadPage(); }));
  connect(home, &QAbstractButton::clicked, this, [this] { dashboard_->loadDashboard(); });
  const auto navigation = [this] {
    back_->setEnabled(ctrl_->canGoBack());
    forward_->setEnabled(ctrl_->canGoForward());
    back_->update();
    forward_->update();
  };
  connect(ctrl_, &DADashboardController::canGoBackChanged, this, navigation);
  connect(ctrl_, &DADashboardController::canGoForwardChanged, this, navigation);
  navigation();
  const auto paint = [this, icon] {
    icon->setPixmap(Icons::pixmap(QStringLiteral("chart.bar.xaxis"), DAViewKit::colours().secondary,
                                  12, devicePixelRatioF()));
    if (auto* label = findChild<QLabel*>(QStringLiteral("toolbarTitle")))
      kitSetTextColour(label, DAViewKit::colours().text);
    update();
  };
  DataAnalysisColors::followTheme(this, paint);
  paint();
}

KitSymbolButton* DADashboardPanelView::toolButton(const QString& symbol, const QString& tip,
                                                  bool orange) {
  auto* button = new KitSymbolButton(toolbar_);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setLookSource([button, symbol, orange] {
    const DataAnalysisColors colours = DAViewKit::colours();
    const QColor tint = orange ? colours.orange : colours.secondary;
    return KitSymbolButton::Look{.symbol = symbol,
                                 .symbolSize = 12,
                                 .colour = button->isEnabled() ? tint : withOpacity(tint, 0.3),
                                 .height = 28,
                                 .minWidth = 28};
  });
  return button;
}

void DADashboardPanelView::probeBridge() {
  if (!ctrl_->webView) return;
  ctrl_->webView->evaluate(DADashboardScripts::probeScript(), [](const QVariant& result) {
    if (result.typeId() == QMetaType::QString)
      AppLogger::shared().log(QStringLiteral("DA Debug"), result.toString());
  });
}

bool DADashboardPanelView::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) {
    auto* widget = static_cast<QWidget*>(watched);
    QPainter painter(widget);
    const DataAnalysisColors colours = DAViewKit::colours();
    painter.fillRect(widget->rect(),
                     watched == toolbar_ ? colours.toolbarBackground : colours.separator);
  }
  return QWidget::eventFilter(watched, event);
}
