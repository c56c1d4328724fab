#include "chat/composer/ComposerHintsView.h"

#include "chat/composer/ComposerChrome.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "state/AppState.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton* hintButton(QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

KitButton* hintCloseButton(QWidget* parent) {
  auto* button = KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"), parent);
  button->setButtonSize(KitButton::Size::small);
  // An 18-point button inside the focus ring's room: the bands are one text line high.
  button->setFixedSize(22, 22);
  return button;
}

void setWeight(QWidget* widget, QFont::Weight weight) {
  QFont font = widget->font();
  font.setWeight(weight);
  widget->setFont(font);
}

// The row inside a band's body, 16 points in from its sides and `padY` from its top and bottom.
QHBoxLayout* bandRow(QWidget* band, int padY) {
  auto* row =
      new QHBoxLayout(band->findChild<QWidget*>(band->objectName() + QStringLiteral("Body")));
  row->setContentsMargins(16, padY, 16, padY);
  row->setSpacing(8);
  return row;
}

}  // namespace

ComposerHintsView::ComposerHintsView(Parts parts, QWidget* parent)
    : QWidget(parent), parts_(parts) {
  setObjectName(QStringLiteral("ComposerHintsView"));
  auto* column = kitColumn(this, {}, 0);

  // The page-operation band, its suggestions, one divider.
  pageBand_ = band(column, QStringLiteral("PageBand"));
  QHBoxLayout* pageRow = bandRow(pageBand_, 6);
  pageIcon_ = new QLabel(pageBand_);
  pageText_ = new QLabel(QStringLiteral("✨ AI 可以帮你操作这个页面"), pageBand_);
  pageText_->setObjectName(QStringLiteral("PageText"));
  expand_ =
      KitButton::iconButton(QStringLiteral("chevron.down"), QStringLiteral("展开建议"), pageBand_);
  static_cast<KitButton*>(expand_)->setButtonSize(KitButton::Size::small);
  expand_->setFixedSize(28, 22);
  expand_->setObjectName(QStringLiteral("Expand"));
  pageRow->addWidget(pageIcon_);
  pageRow->addWidget(pageText_);
  pageRow->addStretch(1);
  pageRow->addWidget(expand_);
  suggestionsBand_ = new QWidget(pageBand_);
  suggestionsBand_->setObjectName(QStringLiteral("SuggestionsBand"));
  suggestionsBand_->setAttribute(Qt::WA_StyledBackground);
  suggestionsLayout_ = kitColumn(suggestionsBand_, {16, 8, 16, 8}, 6);
  qobject_cast<QVBoxLayout*>(pageBand_->layout())->insertWidget(1, suggestionsBand_);

  warningBand_ = band(column, QStringLiteral("WarningBand"));
  QHBoxLayout* warningRow = bandRow(warningBand_, 8);
  warningIcon_ = new QLabel(warningBand_);
  warningText_ = new QLabel(warningBand_);
  warningText_->setWordWrap(true);
  warningText_->setObjectName(QStringLiteral("WarningText"));
  warningClose_ = hintCloseButton(warningBand_);
  warningRow->addWidget(warningIcon_, 0, Qt::AlignTop);
  warningRow->addWidget(warningText_, 1, Qt::AlignTop);
  warningRow->addWidget(warningClose_, 0, Qt::AlignTop);

  feishuBand_ = band(column, QStringLiteral("FeishuBand"));
  QHBoxLayout* feishuRow = bandRow(feishuBand_, 8);
  feishuIcon_ = new QLabel(feishuBand_);
  feishuLink_ = hintButton(feishuBand_);
  feishuLink_->setObjectName(QStringLiteral("FeishuLink"));
  qobject_cast<QToolButton*>(feishuLink_)->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  qobject_cast<QToolButton*>(feishuLink_)->setLayoutDirection(Qt::RightToLeft);
  feishuClose_ = hintCloseButton(feishuBand_);
  feishuRow->addWidget(feishuIcon_);
  feishuRow->addWidget(feishuLink_);
  feishuRow->addStretch(1);
  feishuRow->addWidget(feishuClose_);

  connect(expand_, &QAbstractButton::clicked, this, [this] {
    toolsExpanded_ = !toolsExpanded_;
    refresh();
  });
  connect(warningClose_, &QAbstractButton::clicked, this,
          [this] { parts_.engine.dismissContextWarning(); });
  connect(feishuLink_, &QAbstractButton::clicked, this,
          [this] { parts_.state.openSettingsForFeishuBind(); });
  connect(feishuClose_, &QAbstractButton::clicked, this,
          [this] { parts_.state.setFeishuBindPromptTenant(std::nullopt); });
  connect(&parts_.engine, &WebSocketChatService::contextWarningChanged, this,
          &ComposerHintsView::refresh);
  connect(&parts_.state, &AppState::feishuBindPromptTenantChanged, this,
          &ComposerHintsView::refresh);
  connect(&parts_.theme, &ThemeManager::themeChanged, this, [this] {
    restyle();
    refresh();
  });
  restyle();
  refresh();
}

QWidget* ComposerHintsView::band(QVBoxLayout* column, const QString& name) {
  auto* block = new QWidget(this);
  block->setObjectName(name);
  auto* stack = kitColumn(block, {}, 0);
  auto* body = new QWidget(block);
  body->setObjectName(name + QStringLiteral("Body"));
  body->setAttribute(Qt::WA_StyledBackground);
  stack->addWidget(body);
  auto* divider = new QFrame(block);
  divider->setObjectName(QStringLiteral("Divider"));
  divider->setFixedHeight(1);
  stack->addWidget(divider);
  column->addWidget(block);
  return block;
}

void ComposerHintsView::setPageTools(bool hasPageHint,
                                     const std::optional<QVariantMap>& pageConfig) {
  hasPageHint_ = hasPageHint;
  pageConfig_ = pageConfig;
  refresh();
}

QList<QAbstractButton*> ComposerHintsView::suggestionChips() const {
  return suggestionsBand_->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
}

void ComposerHintsView::restyle() {
  const Theme& colours = parts_.theme.currentTheme();
  const SystemColors& system = SystemColors::forDarkMode(parts_.theme.isDarkMode());
  const QColor purple = system.purple;
  const QColor orange = system.orange;
  ComposerColors::setFill(findChild<QWidget*>(QStringLiteral("PageBandBody")),
                          withOpacity(purple, 0.07));
  ComposerColors::setFill(suggestionsBand_, withOpacity(purple, 0.04));
  for (const char* body : {"WarningBandBody", "FeishuBandBody"})
    ComposerColors::setFill(findChild<QWidget*>(QLatin1String(body)), withOpacity(orange, 0.1));
  for (QWidget* divider : findChildren<QWidget*>(QStringLiteral("Divider")))
    ComposerColors::setFill(divider, withOpacity(colours.text, 0.1));
  ComposerColors::setTextColour(pageText_, purple);
  setWeight(pageText_, QFont::Medium);
  ComposerColors::setTextColour(warningText_, colours.text);
  ComposerColors::setTextColour(feishuLink_, orange);
  setWeight(feishuLink_, QFont::Medium);
  ComposerColors::setTextColour(suggestionsBand_, colours.text);
  const qreal ratio = devicePixelRatioF();
  pageIcon_->setPixmap(Icons::pixmap(QStringLiteral("wand.and.stars"), purple, 13, ratio));
  warningIcon_->setPixmap(
      Icons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), orange, 14, ratio));
  feishuIcon_->setPixmap(Icons::pixmap(QStringLiteral("link.badge.plus"), orange, 13, ratio));
  feishuLink_->setIcon(Icons::icon(QStringLiteral("arrow.right"), orange, 11));
  shownSuggestions_.clear();  // rebuilt in the new colours
}

void ComposerHintsView::refresh() {
  // The page band, with the suggestions of the page's tools.
  const QStringList suggestions =
      hasPageHint_ ? ComposerChrome::pageToolSuggestions(pageConfig_) : QStringList();
  pageBand_->setVisible(hasPageHint_);
  expand_->setVisible(!suggestions.isEmpty());
  static_cast<KitButton*>(expand_)->setSymbol(toolsExpanded_ ? QStringLiteral("chevron.up")
                                                             : QStringLiteral("chevron.down"));
  const Theme& colours = parts_.theme.currentTheme();
  const QColor purple = SystemColors::forDarkMode(parts_.theme.isDarkMode()).purple;
  if (suggestions != shownSuggestions_) {
    shownSuggestions_ = suggestions;
    kitRetireLayoutWidgets(suggestionsLayout_);
    if (!suggestions.isEmpty()) {
      auto* lead = new QLabel(QStringLiteral("你可以试试："), suggestionsBand_);
      ComposerColors::setTextColour(lead, colours.textSecondary);
      setWeight(lead, QFont::Medium);
      suggestionsLayout_->addWidget(lead);
    }
    const QColor bubble = withOpacity(purple, 0.6);
    for (const QString& suggestion : suggestions) {
      auto* chip = hintButton(suggestionsBand_);
      chip->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
      chip->setIcon(Icons::icon(QStringLiteral("text.bubble"), bubble, 11));
      chip->setText(QStringLiteral("「") + suggestion + QStringLiteral("」"));
      ComposerColors::setTextColour(chip, colours.text);
      connect(chip, &QAbstractButton::clicked, this,
              [this, suggestion] { parts_.composer.setInputText(suggestion); });
      suggestionsLayout_->addWidget(chip, 0, Qt::AlignLeft);
    }
  }
  suggestionsBand_->setVisible(toolsExpanded_ && !suggestions.isEmpty());

  const std::optional<QString>& warning = parts_.engine.contextWarning();
  warningBand_->setVisible(warning.has_value());
  warningText_->setText(warning.value_or(QString()));

  const std::optional<QString>& tenant = parts_.state.feishuBindPromptTenant();
  feishuBand_->setVisible(tenant.has_value());
  feishuLink_->setText(ComposerChrome::feishuBindingHintText(tenant.value_or(QString())));
}
