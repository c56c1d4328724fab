#include "features/dataanalysis/DataAnalysisCenterView.h"

#include "core/AppLogger.h"
#include "features/dataanalysis/DAChatView.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "features/dataanalysis/DAResizeHandleView.h"
#include "platform/SettingsStore.h"
#include "ui/KitLayout.h"

#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QResizeEvent>

#include <algorithm>

DataAnalysisCenterView::DataAnalysisCenterView(DAChatViewModel& model, SettingsStore& settings,
                                               QWidget* dashboard, QString defaultBrandCode,
                                               QWidget* parent)
    : QWidget(parent),
      model_(model),
      settings_(settings),
      dashboard_(dashboard),
      handle_(new DAResizeHandleView(this)),
      chat_(new DAChatView(model, std::move(defaultBrandCode), this)) {
  setMinimumWidth(int(kTightDashboard + kMinChat));
  auto* row = kitRow(this, {}, 0);
  dashboard_->setParent(this);
  row->addWidget(dashboard_);
  row->addWidget(handle_);
  // The chat's share leaves the handle out, so where the row is tight the chat gives up the
  // handle's width rather than the panes overlapping.
  chat_->setMinimumWidth(int(kMinChat) - DAResizeHandleView::kWidth);
  row->addWidget(chat_, 1);
  handle_->onChange = [this](double width) {
    dashboardWidth_ = width;
    applyWidth();
  };
  handle_->onCommit = [this] { settings_.setValue(kWidthKey, dashboardWidth_); };
  applyWidth();
}

double DataAnalysisCenterView::effectiveMinDashboard() const {
  if (availableWidth_ <= 0) return kMinDashboard;
  return std::clamp(availableWidth_ - kMinChat, kTightDashboard, kMinDashboard);
}

double DataAnalysisCenterView::effectiveMaxDashboard() const {
  if (availableWidth_ <= 0) return kMaxDashboard;
  return std::max(effectiveMinDashboard(), std::min(availableWidth_ - kMinChat, kMaxDashboard));
}

double DataAnalysisCenterView::shownDashboardWidth() const {
  return std::min(effectiveMaxDashboard(), std::max(dashboardWidth_, effectiveMinDashboard()));
}

void DataAnalysisCenterView::applyWidth() {
  dashboard_->setFixedWidth(int(shownDashboardWidth()));
  handle_->minWidth = effectiveMinDashboard();
  handle_->maxWidth = effectiveMaxDashboard();
  handle_->currentWidth = dashboardWidth_;
}

void DataAnalysisCenterView::setWindowControlsInset(int leading, int trailing) {
  dashboard_->setContentsMargins(0, leading > 0 ? windowControlsStrip : 0, 0, 0);
  chat_->setContentsMargins(0, trailing > 0 ? windowControlsStrip : 0, 0, 0);
}

void DataAnalysisCenterView::showEvent(QShowEvent* event) {
  if (!didRestoreWidth_) {
    dashboardWidth_ = settings_.value(kWidthKey, kMinDashboard).toDouble();
    didRestoreWidth_ = true;
    applyWidth();
  }
  if (window()) window()->setWindowTitle(QString());
  QWidget::showEvent(event);
}

void DataAnalysisCenterView::resizeEvent(QResizeEvent* event) {
  availableWidth_ = event->size().width();
  applyWidth();
  QWidget::resizeEvent(event);
}

void DataAnalysisCenterView::applyPageContext(DAChatViewModel& model, const QJsonObject& body) {
  model.setInjectedContext(body);
  const QJsonValue description = body.value(QStringLiteral("description"));
  const QString shown =
      description.isUndefined()
          ? QStringLiteral("?")
          : (description.isString()
                 ? description.toString()
                 : QString::fromUtf8(
                       QJsonDocument(QJsonArray{description}).toJson(QJsonDocument::Compact))
                       .mid(1)
                       .chopped(1));
  AppLogger::shared().log(QStringLiteral("DA"), QStringLiteral("页面上下文: ") + shown);
}
