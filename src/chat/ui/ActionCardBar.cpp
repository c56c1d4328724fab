#include "chat/ui/ActionCardBar.h"

#include "chat/engine/ChatEngine.h"
#include "chat/ui/PanelSymbols.h"
#include "core/Guarded.h"
#include "ui/AppFont.h"
#include "ui/DesignTokens.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitRowButton.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

using Presenter = ActionCardBarPresenter;

QLabel* makeCardLabel(const QString& text, const QFont& font, bool wrap) {
  auto* label = new QLabel(text);
  label->setFont(font);
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  // Inside a button a label would take the button's text role and lose its colour.
  label->setForegroundRole(QPalette::WindowText);
  return label;
}

void setCardLabelColour(QLabel* label, const QColor& colour) {
  QPalette palette = label->palette();
  if (palette.color(QPalette::WindowText) == colour) return;
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
}

void setCardLabelText(QLabel* label, const QString& text) {
  if (label->text() != text) label->setText(text);
}

// Sets what a kit button shows; unchanged values leave its layout alone on the clock's ticks.
void setCardButton(KitButton* button, const QString& text, const QString& symbol, bool enabled) {
  if (button->text() != text) button->setText(text);
  if (button->symbol() != symbol) button->setSymbol(symbol);
  button->setEnabled(enabled);
}

// The number of an option row on its disc.
class OptionNumberBadge : public QWidget {
 public:
  explicit OptionNumberBadge(int number) : number_(QString::number(number)) {
    setFixedSize(18, 18);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void setColours(const QColor& disc, const QColor& ink) {
    if (disc == disc_ && ink == ink_) return;
    disc_ = disc;
    ink_ = ink;
    update();
  }
  QColor disc() const { return disc_; }
  QColor ink() const { return ink_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(disc_);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(ink_);
    painter.setFont(appFont(10, QFont::DemiBold));
    painter.drawText(rect(), Qt::AlignCenter, number_);
  }

 private:
  QString number_;
  QColor disc_;
  QColor ink_;
};

}  // namespace

ActionCardBar::ActionCardBar(Environment environment, ActionCardData card,
                             std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  presenter_ = new ActionCardBarPresenter({.engine = env_.engine,
                                           .openURL = env_.openURL,
                                           .neighbours = env_.neighbours,
                                           .showWarning = env_.showWarning,
                                           .now = env_.now},
                                          std::move(card), std::move(onDismiss), this);
  setObjectName(QStringLiteral("ActionCardBar"));
  setAttribute(Qt::WA_TranslucentBackground);
  setMaximumWidth(maxWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(DesignTokens::cardShadow().color);
  shadow->setBlurRadius(20);
  shadow->setOffset(0, 3);
  setGraphicsEffect(shadow);
  face_ = buildFace();
  strip_ = buildStrip();
  layout->addWidget(face_);
  layout->addWidget(strip_);
  connect(presenter_, &ActionCardBarPresenter::changed, this, &ActionCardBar::refresh);
  connect(&env_.theme, &ThemeManager::themeChanged, this, &ActionCardBar::refresh);
  refresh();
}

// ---- Views -------------------------------------------------------------------------------------

void ActionCardBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = env_.theme.currentTheme();
  const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(face, 12, 12);
  painter.fillPath(path, theme.background);
  painter.setPen(QPen(withOpacity(theme.primary, 0.25), 1));
  painter.drawPath(path);
}

QLabel* ActionCardBar::buildCountdown() {
  QFont font = appFont(15);
  font.setStyleHint(QFont::Monospace);
  QLabel* label = makeCardLabel(QString(), font, false);
  label->setObjectName(QStringLiteral("countdown"));
  label->setToolTip(QStringLiteral("这张确认卡的剩余有效时间"));
  countdowns_.append(label);
  return label;
}

QWidget* ActionCardBar::buildHeaderButtons() {
  auto* box = new QWidget;
  auto* row = kitRow(box, {}, 0);
  KitButton* fold =
      KitButton::iconButton(QStringLiteral("chevron.down"), QStringLiteral("先不选，收起"));
  fold->setObjectName(QStringLiteral("foldButton"));
  connect(fold, &QAbstractButton::clicked, presenter_, [this] { presenter_->setCollapsed(true); });
  KitButton* close = KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"));
  close->setObjectName(QStringLiteral("closeButton"));
  connect(close, &QAbstractButton::clicked, presenter_,
          [this] { presenter_->cancelConfirm(QStringLiteral("close_x")); });
  for (KitButton* button : {fold, close}) {
    button->setButtonSize(KitButton::Size::small);
    headerButtons_.append(button);
    row->addWidget(button);
  }
  return box;
}

QWidget* ActionCardBar::buildFace() {
  const ActionCardData& card = presenter_->card();
  const bool options = presenter_->isOptionsLayout();
  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("cardFace"));
  auto* column = new QVBoxLayout(box);
  if (options) {
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
  } else {
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(12);
  }

  auto* header = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(5);
  if (options) {
    header->setSpacing(8);
  } else {
    header->setSpacing(10);
    header->setAlignment(Qt::AlignTop);
    headGlyph_ = panelGlyph(QStringLiteral("person.badge.key.fill"), QColor(), 15, 18);
    header->addWidget(headGlyph_, 0, Qt::AlignTop);
  }
  if (!card.title.isEmpty()) {
    title_ = options ? makeCardLabel(card.title, appFont(12, QFont::DemiBold), false)
                     : makeCardLabel(card.title, appFont(13, QFont::DemiBold), true);
    title_->setObjectName(QStringLiteral("title"));
    if (options)
      header->addWidget(title_);
    else
      texts->addWidget(title_);
  }
  if (!card.message.isEmpty()) {
    message_ = makeCardLabel(card.message, appFont(15), true);
    message_->setObjectName(QStringLiteral("message"));
  }
  if (message_ && !options) {
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const int lines = static_cast<int>(card.message.count(u'\n')) + 1;
    if (lines >= 9) {
      auto* scroll = new QScrollArea;
      scroll->setObjectName(QStringLiteral("messageScroll"));
      scroll->setWidget(message_);
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setMaximumHeight(240);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->viewport()->setAutoFillBackground(false);
      texts->addWidget(scroll);
    } else {
      texts->addWidget(message_);
    }
  }
  if (options) {
    header->addStretch(1);
    header->addWidget(buildCountdown());
    header->addWidget(buildHeaderButtons());
  } else {
    header->addLayout(texts, 1);
    header->addSpacing(8);
    header->addWidget(buildCountdown(), 0, Qt::AlignTop);
    header->addWidget(buildHeaderButtons(), 0, Qt::AlignTop);
  }
  column->addLayout(header);
  if (message_ && options) column->addWidget(message_);

  remember_ = new QCheckBox(QStringLiteral("记住这个选择，下次不再询问"));
  remember_->setObjectName(QStringLiteral("rememberToggle"));
  remember_->setFont(appFont(12));
  connect(remember_, &QCheckBox::toggled, presenter_, &ActionCardBarPresenter::setRememberChosen);
  column->addWidget(remember_);

  actions_ = new QWidget;
  QBoxLayout* actions = nullptr;
  if (options) {
    actions = new QVBoxLayout(actions_);
    actions->setSpacing(6);
  } else {
    actions = new QHBoxLayout(actions_);
    actions->setSpacing(10);
    actions->addStretch(1);
  }
  actions->setContentsMargins(0, 0, 0, 0);
  int number = 1;
  for (const ActionButton& button : card.actions) {
    ButtonView view;
    if (options) {
      buildOptionRow(button, number++, view);
      actions->addWidget(view.row);
    } else {
      const bool primary = button.style == QLatin1String("primary");
      view.button = new KitButton(button.label,
                                  primary ? KitButton::Kind::primary : KitButton::Kind::secondary);
      view.button->setObjectName(QStringLiteral("actionButton"));
      view.button->setProperty("buttonId", button.id);
      view.button->setCursor(Qt::PointingHandCursor);
      connect(view.button, &QAbstractButton::clicked, presenter_,
              [this, button] { presenter_->perform(button); });
      actions->addWidget(view.button);
    }
    buttons_.append(view);
  }
  column->addWidget(actions_);
  column->addWidget(buildExpiredRow());
  return box;
}

void ActionCardBar::buildOptionRow(const ActionButton& button, int number, ButtonView& view) {
  auto* row = new KitRowButton;
  row->setObjectName(QStringLiteral("actionButton"));
  row->setProperty("buttonId", button.id);
  row->row()->setContentsMargins(10, 9, 10, 9);
  row->row()->setSpacing(8);
  auto* badge = new OptionNumberBadge(number);
  badge->setObjectName(QStringLiteral("optionNumber"));
  row->row()->addWidget(badge);
  QLabel* label = makeCardLabel(button.label, appFont(15), true);
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 2);
  row->row()->addWidget(label, 1);
  row->row()->addSpacing(8);
  SymbolGlyph* symbol = panelGlyph(Presenter::kindSymbol(button.kind), QColor(), 13, 16);
  row->row()->addWidget(symbol);
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(row, &QAbstractButton::clicked, presenter_,
          [this, button] { presenter_->perform(button); });
  view.row = row;
  view.badge = badge;
  view.label = label;
  view.symbol = symbol;
}

QWidget* ActionCardBar::buildExpiredRow() {
  expiredRow_ = new QWidget;
  expiredRow_->setObjectName(QStringLiteral("expiredRow"));
  auto* row = kitRow(expiredRow_, {}, 6);
  expiredGlyph_ = panelGlyph(QStringLiteral("clock.badge.xmark"), QColor(), 13, 16);
  row->addWidget(expiredGlyph_);
  expiredText_ = makeCardLabel(QString(), appFont(15), true);
  expiredText_->setObjectName(QStringLiteral("expiredText"));
  row->addWidget(expiredText_, 1);
  if (presenter_->card().repropose) {
    row->addSpacing(8);
    repropose_ = new KitButton(presenter_->reproposeLabel(), KitButton::Kind::primary);
    repropose_->setButtonSize(KitButton::Size::small);
    repropose_->setObjectName(QStringLiteral("reproposeButton"));
    repropose_->setToolTip(
        QStringLiteral("用同样的参数重开一张确认卡——不是跳过确认，你仍需再点一次「确认执行」"));
    connect(repropose_, &QAbstractButton::clicked, presenter_, &ActionCardBarPresenter::repropose);
    row->addWidget(repropose_);
  }
  return expiredRow_;
}

QWidget* ActionCardBar::buildStrip() {
  auto* strip = new KitRowButton;
  strip->setObjectName(QStringLiteral("collapsedStrip"));
  strip->setToolTip(QStringLiteral("展开"));
  strip->row()->setContentsMargins(14, 10, 14, 10);
  strip->row()->setSpacing(6);
  stripGlyph_ = panelGlyph(QStringLiteral("person.badge.key.fill"), QColor(), 13, 16);
  strip->row()->addWidget(stripGlyph_);
  stripText_ = makeCardLabel(QString(), appFont(12, QFont::Medium), false);
  stripText_->setObjectName(QStringLiteral("stripText"));
  strip->row()->addWidget(stripText_);
  strip->row()->addWidget(buildCountdown());
  stripChevron_ = panelGlyph(QStringLiteral("chevron.up"), QColor(), 11, 12);
  strip->row()->addWidget(stripChevron_);
  strip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  connect(strip, &QAbstractButton::clicked, presenter_,
          [this] { presenter_->setCollapsed(false); });
  return strip;
}

void ActionCardBar::refresh() {
  const ActionCardBarPresenter& state = *presenter_;
  const bool dark = env_.theme.isDarkMode();
  const Theme& theme = env_.theme.currentTheme();
  const SystemColors& system = SystemColors::forDarkMode(dark);
  const QColor secondary = SemanticColors::forDarkMode(dark).textSecondary;
  const bool options = state.isOptionsLayout();
  const bool expired = state.isExpired();

  const std::optional<qint64> left = state.countdown();
  for (QLabel* countdown : countdowns_) {
    countdown->setVisible(left.has_value());
    if (!left) continue;
    setCardLabelText(countdown, QString::number(*left) + QLatin1Char('s'));
    setCardLabelColour(countdown, state.isCountdownUrgent() ? system.orange : secondary);
  }

  // The unfolded card.
  if (headGlyph_)
    headGlyph_->setSymbol(panelSymbol(QStringLiteral("person.badge.key.fill")), theme.primary);
  if (title_) setCardLabelColour(title_, theme.text);
  if (message_) setCardLabelColour(message_, options ? theme.textSecondary : theme.text);
  remember_->setVisible(state.offersRemember());
  if (remember_->isChecked() != state.rememberChosen())
    remember_->setChecked(state.rememberChosen());
  actions_->setVisible(!expired);
  const QList<Presenter::ButtonState> buttons = state.buttons();
  const QColor onAccent =
      KitButton::lookFor(KitButton::Kind::primary, true, false, false, theme, dark).text;
  for (qsizetype i = 0; i < buttons.size() && i < buttons_.size(); ++i) {
    const Presenter::ButtonState& button = buttons[i];
    ButtonView& view = buttons_[i];
    if (view.button) {
      setCardButton(view.button, button.label, panelSymbol(button.symbol), button.enabled);
      continue;
    }
    static_cast<OptionNumberBadge*>(view.badge)
        ->setColours(button.primary ? theme.primary : withOpacity(theme.textSecondary, 0.15),
                     button.primary ? onAccent : theme.textSecondary);
    setCardLabelColour(view.label, theme.text);
    view.symbol->setSymbol(panelSymbol(button.symbol),
                           button.opened ? system.green : theme.textSecondary);
    view.row->setFace(
        button.primary ? withOpacity(theme.primary, 0.10) : withOpacity(theme.text, 0.04),
        button.primary ? withOpacity(theme.primary, 0.35) : withOpacity(theme.text, 0.08), 9);
    view.row->setEnabled(button.enabled);
  }
  expiredRow_->setVisible(expired);
  expiredGlyph_->setSymbol(panelSymbol(QStringLiteral("clock.badge.xmark")), system.orange);
  setCardLabelText(expiredText_, state.expiredText());
  setCardLabelColour(expiredText_, secondary);
  if (repropose_) {
    setCardButton(repropose_, state.reproposeLabel(),
                  state.isReproposing() ? QString() : QStringLiteral("arrow.clockwise"),
                  !state.isReproposing());
  }

  // The folded strip.
  stripGlyph_->setSymbol(panelSymbol(expired ? QStringLiteral("clock.badge.xmark")
                                             : QStringLiteral("person.badge.key.fill")),
                         expired ? system.orange : theme.primary);
  setCardLabelText(stripText_, state.stripText());
  setCardLabelColour(stripText_, theme.text);
  stripChevron_->setSymbol(panelSymbol(QStringLiteral("chevron.up")), theme.primary);

  const bool collapsed = state.isCollapsed();
  face_->setVisible(!collapsed);
  strip_->setVisible(collapsed);
  // Folded, the card is only as wide as its strip; unfolded it takes the width offered.
  setSizePolicy(collapsed ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Maximum);
  update();
}

// ---- Host --------------------------------------------------------------------------------------

ActionCardBarHost::ActionCardBarHost(ActionCardBar::Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("ActionCardBarHost"));
  kitRow(this, {10, 0, 10, 8}, 0);
  connect(&env_.engine, &WebSocketChatService::pendingActionCardsChanged, this,
          &ActionCardBarHost::refresh);
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this,
          &ActionCardBarHost::refresh);
  refresh();
}

void ActionCardBarHost::dismissActionCard(const QString& sessionId) {
  env_.engine.dismissPendingActionCard(sessionId);
}

void ActionCardBarHost::refresh() {
  const std::optional<QString> sessionId = env_.engine.currentSessionId();
  const auto found = sessionId ? env_.engine.pendingActionCards().constFind(*sessionId)
                               : env_.engine.pendingActionCards().cend();
  const bool has = sessionId && found != env_.engine.pendingActionCards().cend();
  const QString firstId = has ? found->actions.constFirst().id : QString();
  // The same card keeps its bar (folded state, opened links); another card gets a new one.
  if (has && bar_ && shownSession_ == *sessionId && shownFirstButtonId_ == firstId) return;
  kitRetireLayoutWidgets(layout());
  bar_ = nullptr;
  shownSession_.clear();
  shownFirstButtonId_.clear();
  if (!has) {
    hide();
    return;
  }
  shownSession_ = *sessionId;
  shownFirstButtonId_ = firstId;
  const QString session = *sessionId;
  bar_ = new ActionCardBar(env_, *found,
                           guarded(this, [this, session] { dismissActionCard(session); }));
  auto* row = static_cast<QHBoxLayout*>(layout());
  row->addStretch(1);
  row->addWidget(bar_, 100);
  row->addStretch(1);
  show();
}
