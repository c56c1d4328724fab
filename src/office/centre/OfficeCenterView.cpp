#include "office/centre/OfficeCenterView.h"

#include "office/centre/CentreKit.h"
#include "office/centre/PPTChatView.h"
#include "office/centre/PPTSessionListView.h"
#include "office/decks/SwissPPTService.h"
#include "office/decks/SwissPPTWebView.h"
#include "office/presentation/PPTService.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "ui/CentreLoadState.h"
#include "ui/ChromeColumnBackground.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSurface.h"
#include "ui/PaneGlide.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/UnavailableNotice.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QVBoxLayout>

using namespace CentreKit;
using namespace PaneGlide;

namespace {

constexpr int kSwissGlide = 250;
constexpr int kPaneGlide = 200;

}  // namespace

PPTCapabilityRow::PPTCapabilityRow(const PPTCapability& capability, ThemeManager& theme,
                                   QWidget* parent)
    : CentreHoverButton(parent), capability_(capability), theme_(theme) {
  setCursor(Qt::PointingHandCursor);
  setText(capability_.name);
  setAccessibleName(capability_.name);
  setToolTip(capability_.description);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&theme_, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
}

void PPTCapabilityRow::setSelected(bool selected) {
  if (selected_ == selected) return;
  selected_ = selected;
  update();
}

QSize PPTCapabilityRow::sizeHint() const {
  const QFont font = kitFont(KitTextStyle::callout, QFont::DemiBold);
  return {10 + 20 + 10 + QFontMetrics(font).horizontalAdvance(text()) + 10,
          8 + std::max(20, QFontMetrics(font).height()) + 8};
}

void PPTCapabilityRow::paintEvent(QPaintEvent*) {
  const Theme& colours = theme_.currentTheme();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath face;
  face.addRoundedRect(QRectF(rect()), 8, 8);
  if (selected_)
    painter.fillPath(face, faded(colours.accent, 0.10));
  else if (isHovered())
    painter.fillPath(face, faded(colours.text, 0.05));
  const QColor symbolColour = selected_ ? colours.accent : colours.textSecondary;
  const qreal mid = height() / 2.0;
  Icons::paint(painter, capability_.icon, QRectF(10 + 3, mid - 7, 14, 14), symbolColour);
  painter.setFont(kitFont(KitTextStyle::callout, selected_ ? QFont::DemiBold : QFont::Normal));
  painter.setPen(selected_ ? colours.accent : colours.text);
  painter.drawText(QRectF(40, 0, width() - 50, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   fontMetrics().elidedText(text(), Qt::ElideRight, width() - 50));
}

const QList<PPTCapability>& PPTCapabilityListView::capabilities() {
  static const QList<PPTCapability> table = {
      {QStringLiteral("auto_expense"), QStringLiteral("自动报销"),
       QStringLiteral("doc.text.magnifyingglass"),
       QStringLiteral("上传发票自动识别验真，多选一键报销")},
      {QStringLiteral("ppt_generate"), QStringLiteral("PPT 生成"), QStringLiteral("doc.richtext"),
       QStringLiteral("AI 生成专业演示文稿")},
      {QStringLiteral("blueprint_generate"), QStringLiteral("蓝图生成"),
       QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("内容可视化信息蓝图")},
      {QStringLiteral("travel_plan"), QStringLiteral("出差规划"),
       QStringLiteral("airplane.departure"), QStringLiteral("查询机票高铁酒店，制定出行方案")},
  };
  return table;
}

std::optional<FeatureKey> PPTCapabilityListView::flagFor(const QString& id) {
  if (id == QLatin1String("ppt_generate")) return FeatureKey::officePpt;
  if (id == QLatin1String("blueprint_generate")) return FeatureKey::officeBlueprint;
  if (id == QLatin1String("travel_plan")) return FeatureKey::officeTravel;
  if (id == QLatin1String("auto_expense")) return FeatureKey::officeAutoExpense;
  return std::nullopt;
}

PPTCapabilityListView::PPTCapabilityListView(PPTService& chat, AppState& state, ThemeManager& theme,
                                             QWidget* parent)
    : QWidget(parent), chat_(chat), state_(state), theme_(theme) {
  setObjectName(QStringLiteral("PPTCapabilityListView"));
  auto* column = kitColumn(this, {}, 0);
  title_ = kitLabel(QStringLiteral("办公能力"), kitFont(KitTextStyle::footnote, QFont::DemiBold),
                    {}, this);
  title_->setContentsMargins(14, 14, 14, 8);
  column->addWidget(title_);
  none_ = kitLabel(QStringLiteral("暂无可用能力"), kitFont(KitTextStyle::callout), {}, this);
  none_->setContentsMargins(14, 0, 14, 0);
  column->addWidget(none_);
  list_ = kitColumn(nullptr, {8, 0, 8, 0}, 2);
  column->addLayout(list_);
  column->addStretch(1);
  const auto paint = [this] {
    kitSetTextColour(title_, theme_.currentTheme().textSecondary);
    kitSetTextColour(none_, theme_.currentTheme().textSecondary);
    update();
  };
  paint();
  connect(&theme_, &ThemeManager::themeChanged, this, paint);
  connect(&state_, &AppState::featureConfigChanged, this, &PPTCapabilityListView::rebuild);
  connect(&chat_, &PPTService::selectedCapabilityIdChanged, this,
          &PPTCapabilityListView::syncSelection);
  rebuild();
  ensureSelection();
}

bool PPTCapabilityListView::isAvailable(const PPTCapability& capability) const {
  const std::optional<FeatureKey> flag = flagFor(capability.id);
  return !flag || FeatureConfigService::isEnabled(*flag, state_.featureConfig());
}

QList<PPTCapability> PPTCapabilityListView::visibleCapabilities() const {
  QList<PPTCapability> shown;
  for (const PPTCapability& capability : capabilities())
    if (isAvailable(capability)) shown.append(capability);
  return shown;
}

void PPTCapabilityListView::ensureSelection() {
  const QList<PPTCapability> shown = visibleCapabilities();
  for (const PPTCapability& capability : shown)
    if (capability.id == chat_.selectedCapabilityId()) return;
  // With nothing offered the tool on the right stays as it was.
  if (!shown.isEmpty()) chat_.setSelectedCapabilityId(shown.first().id);
}

void PPTCapabilityListView::select(const PPTCapability& capability) {
  chat_.setSelectedCapabilityId(capability.id);
}

bool PPTCapabilityListView::showsNoneText() const {
  return !none_->isHidden();
}

void PPTCapabilityListView::rebuild() {
  const QList<PPTCapability> shown = visibleCapabilities();
  QStringList ids;
  for (const PPTCapability& capability : shown) ids.append(capability.id);
  if (ids == shownIds_ && !rows_.isEmpty()) return;
  const bool changed = ids != shownIds_;
  shownIds_ = ids;
  for (PPTCapabilityRow* row : std::exchange(rows_, {})) {
    list_->removeWidget(row);
    row->deleteLater();
  }
  for (const PPTCapability& capability : shown) {
    auto* row = new PPTCapabilityRow(capability, theme_, this);
    connect(row, &QAbstractButton::clicked, this, [this, capability] { select(capability); });
    list_->addWidget(row);
    rows_.append(row);
  }
  none_->setVisible(shown.isEmpty());
  syncSelection();
  if (changed) ensureSelection();
}

void PPTCapabilityListView::syncSelection() {
  for (PPTCapabilityRow* row : rows_)
    row->setSelected(row->capability().id == chat_.selectedCapabilityId());
}

void PPTCapabilityListView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), ChromeColumnBackground::color(ChromeColumnBackground::Level::list,
                                                                theme_.isDarkMode()));
}

OfficeCenterView::OfficeCenterView(Environment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)) {
  setObjectName(QStringLiteral("OfficeCenterView"));
  // The list of tools is the app's own; each tool reports its own load.
  reportCentreLoadState(*this, CentreLoadState::loaded);
  auto* row = kitRow(this, {}, 0);
  list_ = new PPTCapabilityListView(env_.chat, env_.state, env_.theme, this);
  list_->setFixedWidth(listWidth);
  row->addWidget(list_);
  row->addWidget(new KitDivider(env_.theme, Qt::Vertical, this));
  toolRoom_ = kitRow(nullptr, {}, 0);
  row->addLayout(toolRoom_, 1);
  connect(&env_.chat, &PPTService::selectedCapabilityIdChanged, this, &OfficeCenterView::showTool);
  connect(&env_.chat, &PPTService::isSwissActiveChanged, this,
          [this] { layoutPresentation(kSwissGlide); });
  connect(&env_.chat, &PPTService::showSessionHistoryChanged, this,
          [this] { layoutPresentation(kPaneGlide); });
  connect(&env_.decks, &SwissPPTService::isEditingChanged, this,
          [this] { layoutPresentation(kPaneGlide); });
  showTool();
}

void OfficeCenterView::setWindowControlsInset(int leading, int trailing) {
  Q_UNUSED(leading);  // the tool list on the leading side has its own room above its title
  toolRoom_->setContentsMargins(0, trailing > 0 ? windowControlsStrip : 0, 0, 0);
}

OfficeCenterView::Tool OfficeCenterView::toolFor(const QString& capabilityId) {
  if (capabilityId == QLatin1String("travel_plan")) return Tool::travel;
  if (capabilityId == QLatin1String("auto_expense")) return Tool::expense;
  if (capabilityId == QLatin1String("blueprint_generate")) return Tool::blueprint;
  return Tool::presentation;
}

bool OfficeCenterView::isShown(const QWidget* pane) {
  return PaneGlide::isShown(pane);
}

void OfficeCenterView::showTool() {
  const Tool tool = toolFor(env_.chat.selectedCapabilityId());
  if (hasTool_ && tool == tool_) return;
  // The centre opens on its tool at once; a change of tool fades the new one in.
  const bool switched = hasTool_;
  tool_ = tool;
  hasTool_ = true;
  if (toolWidget_) {
    toolRoom_->removeWidget(toolWidget_);
    // The deck page hands its borrowed web view back as it goes.
    delete toolWidget_;
  }
  switch (tool) {
    case Tool::travel:
      toolWidget_ = madeOrPlaceholder(env_.makers.travel, QStringLiteral("TravelChatView"),
                                      QStringLiteral("出差规划"));
      break;
    case Tool::expense:
      toolWidget_ = madeOrPlaceholder(env_.makers.expense, QStringLiteral("ExpenseChatView"),
                                      QStringLiteral("自动报销"));
      toolWidget_->setMinimumWidth(360);
      break;
    case Tool::blueprint:
      toolWidget_ = madeOrPlaceholder(env_.makers.blueprint, QStringLiteral("BlueprintChatView"),
                                      QStringLiteral("蓝图生成"));
      break;
    case Tool::presentation:
      toolWidget_ = buildPresentationTool();
      break;
  }
  toolRoom_->addWidget(toolWidget_, 1);
  if (tool == Tool::presentation) layoutPresentation(0);
  if (switched) fadeIn(toolWidget_, kPaneGlide);
}

QWidget* OfficeCenterView::madeOrPlaceholder(const Maker& maker, const QString& viewName,
                                             const QString& title) {
  if (maker)
    if (QWidget* made = maker()) return made;
  auto* notice = new UnavailableNotice(UnavailableNotice::notInThisVersion(title));
  notice->setObjectName(viewName);
  return notice;
}

QWidget* OfficeCenterView::buildPresentationTool() {
  auto* tool = new QWidget;
  tool->setObjectName(QStringLiteral("PPTTool"));
  auto* row = kitRow(tool, {}, 0);
  chatPage_ =
      new PPTChatView({env_.chat, env_.server, env_.decks, env_.features, env_.theme}, tool);
  row->addWidget(chatPage_, 1);
  chatDivider_ = new KitDivider(env_.theme, Qt::Vertical, tool);
  row->addWidget(chatDivider_);
  if (env_.deckView) {
    deckPane_ = new DeckView(*env_.deckView, tool);
  } else {
    deckPane_ = new UnavailableNotice(
        UnavailableNotice::webEngineUnavailable(QStringLiteral("PPT 预览")), tool);
  }
  deckPane_->setObjectName(QStringLiteral("SwissPPTWebView"));
  row->addWidget(deckPane_, 2);
  historyDivider_ = new KitDivider(env_.theme, Qt::Vertical, tool);
  row->addWidget(historyDivider_);
  history_ =
      new PPTSessionListView({env_.store, env_.chat, env_.server, env_.features, env_.theme}, tool);
  row->addWidget(history_);
  for (QWidget* pane : {static_cast<QWidget*>(chatDivider_), deckPane_.data(),
                        historyDivider_.data(), static_cast<QWidget*>(history_)})
    pane->hide();
  return tool;
}

void OfficeCenterView::layoutPresentation(int duration) {
  if (tool_ != Tool::presentation || !chatPage_) return;
  const bool swiss = env_.chat.isSwissActive();
  const bool chatShown = !(swiss && env_.decks.isEditing());
  if (!chatShown) {
    slideOut(chatPage_, duration);
  } else if (swiss) {
    slideInFixed(chatPage_, narrowChatWidth, duration);
  } else {
    PaneGlide::stop(chatPage_);
    chatPage_->setProperty("slidingOut", false);
    chatPage_->setMinimumWidth(chatMinWidth);
    chatPage_->setMaximumWidth(QWIDGETSIZE_MAX);
    chatPage_->show();
  }
  chatDivider_->setVisible(chatShown && swiss);
  if (swiss)
    slideInStretching(deckPane_, deckNarrowWidth, duration);
  else
    slideOut(deckPane_, duration);
  const bool history = env_.chat.showSessionHistory();
  historyDivider_->setVisible(history);
  if (history)
    slideInFixed(history_, historyWidth, duration);
  else
    slideOut(history_, duration);
}
