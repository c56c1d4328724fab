#include "web/sidepanel/SidePanelSplit.h"

#include "platform/SettingsStore.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "web/sidepanel/CloudPCControl.h"
#include "web/sidepanel/SidePanelStore.h"
#include "web/sidepanel/SidePanelStrip.h"

#include <QDynamicPropertyChangeEvent>
#include <QMouseEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>

double SidePanelSplit::minimumWidth(std::optional<SidePanelKind> activeKind) {
  if (activeKind == SidePanelKind::cloudPC) return 420;
  if (activeKind == SidePanelKind::file) return 300;
  return 280;
}

double SidePanelSplit::widthLimit(const WidthInputs& in) {
  const double minimum = minimumWidth(in.activeKind);
  if (!(in.hostWidth > 0)) return unmeasuredLimit;
  return std::max(minimum, in.hostWidth - chatRoom);
}

double SidePanelSplit::panelWidth(const WidthInputs& in) {
  const double limit = widthLimit(in);
  if (in.enlargedCloudPC) return limit;
  const double preferred = in.storedWidth > 0 ? in.storedWidth : in.defaultWidth;
  // Never below the minimum, even where the host is too narrow for it: the chat shrinks.
  return std::max(minimumWidth(in.activeKind), std::min(limit, preferred));
}

double SidePanelSplit::draggedWidth(const WidthInputs& in, double base, double dx) {
  // Dragging to the left widens the panel.
  return std::min(widthLimit(in), std::max(minimumWidth(in.activeKind), base - dx));
}

SidePanelSplit::Shows SidePanelSplit::shows(const std::optional<SidePanelState>& state) {
  if (!state) return Shows::nothing;
  if (state->visible && state->activeTab()) return Shows::panel;
  // A hidden panel, or an active id that names no tab: the strip, as long as there are tabs.
  if (!state->tabs.isEmpty()) return Shows::strip;
  return Shows::nothing;
}

SidePanelSplit::SidePanelSplit(Environment environment, double defaultWidth, QWidget* parent)
    : QWidget(parent),
      environment_(std::move(environment)),
      defaultWidth_(defaultWidth),
      strip_(new SidePanelStrip(environment_.theme, this)),
      handle_(new QWidget(this)),
      grab_(new QWidget(this)) {
  setObjectName(QStringLiteral("SidePanelSplit"));
  // The main window hands its width over as the default instead of fixing this view's width.
  setProperty("sizesItself", true);
  handle_->setObjectName(QStringLiteral("dragLine"));
  handle_->setAutoFillBackground(true);
  grab_->setObjectName(QStringLiteral("dragHandle"));
  grab_->setCursor(Qt::SizeHorCursor);
  grab_->installEventFilter(this);
  connect(strip_, &QAbstractButton::clicked, this, [this] {
    if (const std::optional<PanelOwner> owner = environment_.owner()) expandPanel(*owner);
  });
  connect(&environment_.store, &SidePanelStore::changed, this, &SidePanelSplit::scheduleRefresh);
  connect(&environment_.cloudPC, &CloudPCControl::changed, this, &SidePanelSplit::scheduleRefresh);
  connect(&environment_.defaults, &SettingsStore::valueChanged, this, [this](const QString& key) {
    if (key == QLatin1String(widthKey)) scheduleRefresh();
  });
  connect(&environment_.theme, &ThemeManager::themeChanged, this, &SidePanelSplit::applyTheme);
  applyTheme();
  refresh();
}

void SidePanelSplit::applyTheme() {
  const Theme& theme = environment_.theme.currentTheme();
  QPalette palette = handle_->palette();
  palette.setColor(QPalette::Window, withOpacity(theme.text, 0.07));
  handle_->setPalette(palette);
}

void SidePanelSplit::setDefaultWidth(double width) {
  if (width == defaultWidth_) return;
  defaultWidth_ = width;
  refresh();
}

std::optional<QString> SidePanelSplit::enlargedCloudPCTab(const SidePanelState& state) const {
  const SidePanelTab* active = state.activeTab();
  if (!active || active->kind != SidePanelKind::cloudPC) return std::nullopt;
  if (!environment_.cloudPC.isEnlarged(active->id) || environment_.cloudPC.isClosed(*active))
    return std::nullopt;
  return active->id;
}

SidePanelSplit::WidthInputs SidePanelSplit::widthInputs(const SidePanelState& state) const {
  WidthInputs in;
  if (const SidePanelTab* active = state.activeTab()) in.activeKind = active->kind;
  in.hostWidth = environment_.hostWidth ? environment_.hostWidth() : 0;
  in.storedWidth = environment_.defaults.value(QLatin1String(widthKey), 0).toDouble();
  in.defaultWidth = defaultWidth_;
  in.enlargedCloudPC = enlargedCloudPCTab(state).has_value();
  return in;
}

void SidePanelSplit::expandPanel(const PanelOwner& owner) {
  SidePanelStore& store = environment_.store;
  if (!store.containerEnabled()) return;
  store.mutate(owner, [](SidePanelState& state, SidePanelClock&) { state.setVisible(true); });
  store.syncWebViewPool();
}

void SidePanelSplit::scheduleRefresh() {
  // The store announces a change before making it, so the state is read on the next turn.
  if (refreshQueued_) return;
  refreshQueued_ = true;
  QTimer::singleShot(0, this, &SidePanelSplit::refresh);
}

void SidePanelSplit::refresh() {
  refreshQueued_ = false;
  const std::optional<PanelOwner> owner = environment_.owner ? environment_.owner() : std::nullopt;
  std::optional<SidePanelState> state;
  if (owner) {
    SidePanelStore& store = environment_.store;
    store.syncTenant();
    const auto found = store.states().constFind(*owner);
    if (found != store.states().constEnd()) state = *found;
  }
  if (container_ && (!owner || container_->owner() != *owner)) {
    container_->hide();
    container_->deleteLater();
    container_ = nullptr;
  }
  showing_ = shows(state);
  strip_->setVisible(showing_ == Shows::strip);
  handle_->setVisible(showing_ == Shows::panel);
  grab_->setVisible(showing_ == Shows::panel);
  if (container_) container_->setVisible(showing_ == Shows::panel);
  switch (showing_) {
    case Shows::nothing:
      setFixedWidth(0);
      break;
    case Shows::strip: {
      const bool operating = std::any_of(state->tabs.cbegin(), state->tabs.cend(),
                                         [](const SidePanelTab& tab) { return tab.aiOperating; });
      strip_->setTabs(state->tabs.size(), operating);
      setFixedWidth(stripWidth);
      strip_->setGeometry(0, 0, stripWidth, height());
      break;
    }
    case Shows::panel: {
      const int width = int(std::lround(panelWidth(widthInputs(*state))));
      if (!container_) {
        container_ = new SidePanelContainerView(environment_.theme, environment_.store, *owner,
                                                environment_.parts, this);
        container_->show();
      }
      container_->render(*state);
      setFixedWidth(handleWidth + width);
      handle_->setGeometry(0, 0, handleWidth, height());
      container_->setGeometry(handleWidth, 0, width, height());
      // The grab area lies over the line and reaches into the panel.
      grab_->setGeometry(0, 0, (grabWidth + 1) / 2, height());
      grab_->raise();
      break;
    }
  }
}

void SidePanelSplit::dragBy(double dx) {
  const std::optional<PanelOwner> owner = environment_.owner ? environment_.owner() : std::nullopt;
  if (!owner) return;
  const SidePanelState state = environment_.store.states().value(*owner);
  WidthInputs in = widthInputs(state);
  if (const std::optional<QString> enlarged = enlargedCloudPCTab(state)) {
    // Dragging an enlarged cloud PC resizes it from its wide width and ends the enlargement.
    dragBase_ = panelWidth(in);
    environment_.cloudPC.setEnlarged(false, *enlarged);
    in.enlargedCloudPC = false;
  }
  if (!dragBase_) dragBase_ = panelWidth(in);
  // Written on every change, so every place shows the new width at once.
  environment_.defaults.setValue(QLatin1String(widthKey), draggedWidth(in, *dragBase_, dx));
  refresh();
}

bool SidePanelSplit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == grab_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) break;
        dragStartX_ = mouse->globalPosition().x();
        return true;
      }
      case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!dragStartX_) break;
        const double dx = mouse->globalPosition().x() - *dragStartX_;
        // The gesture begins once the pointer moved a point.
        if (!dragBase_ && std::abs(dx) < 1) return true;
        dragBy(dx);
        return true;
      }
      case QEvent::MouseButtonRelease:
        dragStartX_.reset();
        dragBase_.reset();
        return true;
      default:
        break;
    }
  } else if (watched == host_ && event->type() == QEvent::Resize) {
    emit hostWidthMeasured(host_->width());
    scheduleRefresh();
  }
  return QWidget::eventFilter(watched, event);
}

bool SidePanelSplit::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::DynamicPropertyChange:
      if (static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "defaultWidth")
        setDefaultWidth(property("defaultWidth").toDouble());
      break;
    case QEvent::ParentChange:
      if (host_) host_->removeEventFilter(this);
      host_ = parentWidget();
      if (host_) host_->installEventFilter(this);
      break;
    case QEvent::Resize: {
      const bool result = QWidget::event(event);
      strip_->setGeometry(0, 0, stripWidth, height());
      handle_->setGeometry(0, 0, handleWidth, height());
      grab_->setGeometry(0, 0, (grabWidth + 1) / 2, height());
      if (container_) container_->setGeometry(handleWidth, 0, width() - handleWidth, height());
      return result;
    }
    default:
      break;
  }
  return QWidget::event(event);
}
