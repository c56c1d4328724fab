#include "chat/ui/ActionCardBar.h"

#include "chat/engine/ConfirmOutcome.h"
#include "chat/engine/ReproposeOutcome.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/ui/PanelSymbols.h"
#include "chat/ui/PlainButton.h"
#include "core/AppLogger.h"
#include "ui/AppFont.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kGreen(0x34, 0xC7, 0x59);
const QString kTag = QStringLiteral("ActionCardBar");

QString firstChars(const QString& text, int n) {
  return text.left(n);
}

QLabel* makeLabel(const QString& text, const QFont& font, const QColor& color, bool wrap,
                  QWidget* parent = nullptr) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setWordWrap(wrap);
  label->setTextFormat(Qt::PlainText);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  // Inside a button a label would take the button's text role and lose its colour.
  label->setForegroundRole(QPalette::WindowText);
  return label;
}

PlainButton* makeIconButton(const QString& symbol, const QColor& color, const QString& help) {
  auto* button = new PlainButton;
  button->row()->setContentsMargins(0, 0, 0, 0);
  button->row()->addWidget(panelGlyph(symbol, color, 13, 28));
  button->setToolTip(help);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->setParent(nullptr);
      widget->deleteLater();
    }
    delete item;
  }
}

}  // namespace

ActionCardBar::ActionCardBar(Environment environment, ActionCardData card,
                             std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent),
      env_(std::move(environment)),
      card_(std::move(card)),
      onDismiss_(std::move(onDismiss)),
      now_(env_.now()) {
  setObjectName(QStringLiteral("ActionCardBar"));
  setAttribute(Qt::WA_TranslucentBackground);
  setMaximumWidth(maxWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(QColor(0, 0, 0, 31));
  shadow->setBlurRadius(20);
  shadow->setOffset(0, 3);
  setGraphicsEffect(shadow);
  ticker_.setInterval(1000);
  ticker_.setTimerType(Qt::CoarseTimer);
  connect(&ticker_, &QTimer::timeout, this, [this] { setNow(env_.now()); });
  ticker_.start();
  connect(&env_.theme, &ThemeManager::themeChanged, this, &ActionCardBar::rebuild);
  connect(&env_.engine, &WebSocketChatService::isPendingChanged, this, &ActionCardBar::rebuild);
  rebuild();
}

// ---- Rules -------------------------------------------------------------------------------------

const QStringList& ActionCardBar::knownActionKinds() {
  static const QStringList kinds = {QStringLiteral("open_url"), QStringLiteral("reply"),
                                    QStringLiteral("confirm"), QStringLiteral("dismiss"),
                                    QStringLiteral("enable_cloud_pc")};
  return kinds;
}

QString ActionCardBar::kindSymbol(const QString& kind) {
  if (kind == QLatin1String("open_url")) return QStringLiteral("arrow.up.forward.app.fill");
  if (kind == QLatin1String("reply")) return QStringLiteral("arrowshape.turn.up.left.fill");
  if (kind == QLatin1String("confirm")) return QStringLiteral("checkmark.circle");
  if (kind == QLatin1String("dismiss")) return QStringLiteral("xmark.circle");
  return QStringLiteral("questionmark.circle");
}

std::optional<qint64> ActionCardBar::secondsLeft(const ActionCardData& card, const QDateTime& now) {
  if (!card.ttlSeconds || *card.ttlSeconds <= 0) return std::nullopt;
  const qint64 leftMs = now.msecsTo(card.receivedAt.addSecs(*card.ttlSeconds));
  if (leftMs <= 0) return 0;
  return leftMs / 1000;
}

QStringList ActionCardBar::uniqueConfirmActions(const QList<ActionButton>& actions) {
  QStringList handles;
  for (const ActionButton& button : actions) {
    if (button.kind != QLatin1String("confirm") || button.handleId.isEmpty()) continue;
    if (!handles.contains(button.handleId)) handles.append(button.handleId);
  }
  return handles;
}

bool ActionCardBar::isOpenableURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

QString ActionCardBar::urlForLog(const QString& text) {
  const QUrl url(text);
  if (!url.isValid() || url.scheme().isEmpty()) return QStringLiteral("(不可读)");
  return url.scheme() + QStringLiteral("://") + url.host();
}

// ---- State -------------------------------------------------------------------------------------

void ActionCardBar::setRememberChosen(bool chosen) {
  rememberChosen_ = chosen;
}

bool ActionCardBar::isButtonEnabled(const ActionButton& button) const {
  if (!knownActionKinds().contains(button.kind) || openedIds_.contains(button.id)) return false;
  // A button that sends a turn waits while the session's last turn still runs.
  const bool sendsTurn =
      button.kind == QLatin1String("reply") || button.kind == QLatin1String("enable_cloud_pc");
  return !(sendsTurn && env_.engine.isPending());
}

void ActionCardBar::setCollapsed(bool collapsed) {
  if (collapsed_ == collapsed) return;
  collapsed_ = collapsed;
  rebuild();
}

void ActionCardBar::setNow(const QDateTime& now) {
  now_ = now;
  const std::optional<qint64> left = secondsLeft();
  if (left == shownSeconds_) return;
  const bool structural = !left || !shownSeconds_ || *left == 0 || *shownSeconds_ == 0 ||
                          (*left <= 30) != (*shownSeconds_ <= 30);
  shownSeconds_ = left;
  if (structural) {
    rebuild();
    return;
  }
  for (QLabel* countdown : findChildren<QLabel*>(QStringLiteral("countdown")))
    countdown->setText(QString::number(*left) + QLatin1Char('s'));
}

// ---- Operations --------------------------------------------------------------------------------

void ActionCardBar::perform(const ActionButton& button) {
  const QString& kind = button.kind;
  if (isExpired() && kind != QLatin1String("dismiss")) {
    log(QStringLiteral("🃏 已过期，忽略 kind=") + kind);
    return;
  }
  const QString& source = card_.source;
  if (kind == QLatin1String("open_url")) {
    const QUrl url(button.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
      log(QStringLiteral("⚠️ open_url 非法 url=") + urlForLog(button.url));
      return;
    }
    // A card's data comes from the agent: only web addresses open, never files or programs.
    if (!isOpenableURL(url)) {
      log(QStringLiteral("⚠️ open_url 拒绝非网页地址 url=") + urlForLog(button.url));
      if (env_.showWarning) env_.showWarning(QStringLiteral("只能打开 http 或 https 网页链接"));
      return;
    }
    if (env_.openURL) env_.openURL(url);
    openedIds_.insert(button.id);
    log(QStringLiteral("🃏 open_url source=") + source + QStringLiteral(" label=") + button.label +
        QStringLiteral(" url=") + urlForLog(button.url));
    rebuild();
    return;
  }
  if (kind == QLatin1String("reply")) {
    if (button.value.isEmpty()) {
      log(QStringLiteral("⚠️ reply 缺 value"));
      return;
    }
    if (!sendTurn(button.value)) return;
    log(QStringLiteral("🃏 reply source=") + source + QStringLiteral(" value=") +
        firstChars(button.value, 30));
    if (onDismiss_) onDismiss_();
    return;
  }
  if (kind == QLatin1String("enable_cloud_pc")) {
    const std::optional<QString> sessionId = env_.engine.currentSessionId();
    if (button.value.isEmpty() || !sessionId) {
      log(QStringLiteral("⚠️ enable_cloud_pc 缺 value 或会话"));
      return;
    }
    if (env_.setCloudPCConsent) env_.setCloudPCConsent(true, sessionId);
    if (!sendTurn(button.value)) return;
    log(QStringLiteral("🃏 enable_cloud_pc source=") + source + QStringLiteral(" sid=") +
        firstChars(*sessionId, 8));
    if (onDismiss_) onDismiss_();
    return;
  }
  if (kind == QLatin1String("confirm")) {
    if (button.handleId.isEmpty()) {
      log(QStringLiteral("⚠️ confirm 缺 handle_id"));
      return;
    }
    startConfirm(button);
    if (onDismiss_) onDismiss_();
    return;
  }
  if (kind == QLatin1String("dismiss")) {
    cancelConfirm(QStringLiteral("dismiss label=") + button.label);
    return;
  }
  log(QStringLiteral("⚠️ 未知 action kind=") + kind + QStringLiteral("，忽略"));
}

bool ActionCardBar::sendTurn(const QString& text) {
  WebSocketChatService& engine = env_.engine;
  if (engine.isPending()) {
    log(QStringLiteral("⚠️ 上一轮还在进行，卡片保留"));
    return false;
  }
  const qsizetype before = engine.messages().size();
  engine.sendToSessionAgent(text, {});
  // A turn the engine took shows the user's message or runs; a refused one does neither, and
  // the card stays so that the choice is not lost.
  if (engine.isPending() || engine.messages().size() > before) return true;
  log(QStringLiteral("⚠️ 这一轮没发出去，卡片保留"));
  return false;
}

void ActionCardBar::startConfirm(const ActionButton& button) {
  WebSocketChatService& engine = env_.engine;
  const std::optional<QString> sessionId = engine.currentSessionId();
  const QString confirmText = button.label.isEmpty() ? QStringLiteral("确认执行") : button.label;
  // "Remember" widens what the service may do without asking: only the user's own tick asks
  // for it, never the card's data alone.
  const bool remember = button.remember && rememberChosen_;
  engine.appendLocalUserMessage(confirmText);
  const QString placeholderId =
      engine.appendLocalAssistantMessage(QStringLiteral("⏳ 正在提交，请稍候…"));
  const ActionCardData copy = card_;
  engine.confirmAction(
      button.handleId, sessionId, remember,
      [engine = QPointer(&engine), placeholderId, sessionId, copy](const ConfirmOutcome& outcome) {
        if (!engine) return;
        QString message = outcome.message;
        if (!outcome.ok && message.trimmed().isEmpty())
          message = QStringLiteral("操作没有完成，请稍后重试");
        engine->resolveLocalAssistant(placeholderId, sessionId, message);
        engine->redeemConfirmCard(
            outcome.continuation ? std::optional(outcome.continuation->text) : std::nullopt,
            outcome.continuation ? outcome.continuation->id : QString(), sessionId);
        if (outcome.cardState == ConfirmCardState::live && sessionId && !sessionId->isEmpty()) {
          WebSocketChatService::ActionCards cards = engine->pendingActionCards();
          cards.insert(*sessionId, copy);
          engine->setPendingActionCards(cards);
          AppLogger::shared().log(kTag, QStringLiteral("🃏 card_state=live → 卡片放回 sid=") +
                                            firstChars(*sessionId, 8));
        }
      });
  log(QStringLiteral("🃏 confirm source=") + card_.source + QStringLiteral(" handle=") +
      firstChars(button.handleId, 8) + QStringLiteral(" remember=") +
      (remember ? QStringLiteral("true") : QStringLiteral("false")));
}

void ActionCardBar::cancelConfirm(const QString& via) {
  log(QStringLiteral("🃏 cancel via=") + via + QStringLiteral(" source=") + card_.source);
  WebSocketChatService& engine = env_.engine;
  const std::optional<QString> sessionId = engine.currentSessionId();
  const QStringList handles = isExpired() ? QStringList() : uniqueConfirmActions(card_.actions);
  // The card may be gone once dismissed; everything below uses only the engine.
  const std::function<void()> dismiss = onDismiss_;
  if (dismiss) dismiss();
  for (const QString& handle : handles) engine.rejectConfirmCard(handle, sessionId);
}

void ActionCardBar::repropose() {
  if (reproposing_) return;
  const auto confirm = std::find_if(
      card_.actions.cbegin(), card_.actions.cend(),
      [](const ActionButton& button) { return button.kind == QLatin1String("confirm"); });
  if (confirm == card_.actions.cend() || confirm->handleId.isEmpty()) {
    log(QStringLiteral("⚠️ repropose 找不到 confirm handle_id"));
    reproposeError_ = QStringLiteral("这张卡缺少重新发起所需的信息，请重说一遍该操作");
    rebuild();
    return;
  }
  reproposing_ = true;
  reproposeError_.reset();
  rebuild();
  const std::optional<QString> sessionId = env_.engine.currentSessionId();
  env_.engine.reproposeAction(
      confirm->handleId, sessionId,
      [self = QPointer(this), engine = QPointer(&env_.engine),
       sessionId](const ReproposeOutcome& outcome) {
        if (self) self->reproposing_ = false;
        const bool hasSession = sessionId && !sessionId->isEmpty();
        // The expired card still waits in its session: the new one takes its place.
        if (outcome.card && hasSession && engine &&
            engine->pendingActionCards().contains(*sessionId)) {
          WebSocketChatService::ActionCards cards = engine->pendingActionCards();
          cards.insert(*sessionId, *outcome.card);
          AppLogger::shared().log(
              kTag, QStringLiteral("🔁 repropose 成功 → 新卡 sid=") + firstChars(*sessionId, 8));
          engine->setPendingActionCards(cards);
          return;
        }
        const QString text = outcome.message.isEmpty()
                                 ? QStringLiteral("重新发起失败，请重说一遍该操作")
                                 : outcome.message;
        AppLogger::shared().log(kTag, QStringLiteral("🔁 repropose 失败：") + text);
        if (!self) return;
        self->reproposeError_ = text;
        self->rebuild();
      });
}

void ActionCardBar::log(const QString& message) const {
  AppLogger::shared().log(kTag, message);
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

void ActionCardBar::rebuild() {
  shownSeconds_ = secondsLeft();
  // The old content leaves at once (a click handler of its own may still be running).
  if (content_) {
    content_->hide();
    content_->setParent(nullptr);
    content_->deleteLater();
  }
  if (collapsed_)
    content_ = buildStrip();
  else if (card_.layout == QLatin1String("options"))
    content_ = buildOptions();
  else
    content_ = buildStandard();
  layout()->addWidget(content_);
  content_->show();
  // Folded, the card is only as wide as its strip; unfolded it takes the width offered.
  setSizePolicy(collapsed_ ? QSizePolicy::Maximum : QSizePolicy::Preferred, QSizePolicy::Maximum);
  update();
}

QWidget* ActionCardBar::buildCountdown() {
  const std::optional<qint64> left = secondsLeft();
  if (!left || *left < 1) return nullptr;
  const QColor color =
      *left <= 30 ? kOrange : SemanticColors::forDarkMode(env_.theme.isDarkMode()).textSecondary;
  QFont font = appFont(15);
  font.setStyleHint(QFont::Monospace);
  QLabel* label = makeLabel(QString::number(*left) + QLatin1Char('s'), font, color, false);
  label->setObjectName(QStringLiteral("countdown"));
  label->setToolTip(QStringLiteral("这张确认卡的剩余有效时间"));
  return label;
}

QWidget* ActionCardBar::buildHeaderButtons() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  const QColor secondary = env_.theme.currentTheme().textSecondary;
  PlainButton* fold =
      makeIconButton(QStringLiteral("chevron.down"), secondary, QStringLiteral("先不选，收起"));
  fold->setObjectName(QStringLiteral("foldButton"));
  connect(fold, &QAbstractButton::clicked, this, [this] { setCollapsed(true); });
  PlainButton* close = makeIconButton(QStringLiteral("xmark"), secondary, QStringLiteral("关闭"));
  close->setObjectName(QStringLiteral("closeButton"));
  connect(close, &QAbstractButton::clicked, this,
          [this] { cancelConfirm(QStringLiteral("close_x")); });
  row->addWidget(fold);
  row->addWidget(close);
  return box;
}

QWidget* ActionCardBar::buildRememberToggle() {
  const bool offered =
      std::any_of(card_.actions.cbegin(), card_.actions.cend(), [](const ActionButton& button) {
        return button.kind == QLatin1String("confirm") && button.remember;
      });
  if (!offered || isExpired()) return nullptr;
  auto* toggle = new QCheckBox(QStringLiteral("记住这个选择，下次不再询问"));
  toggle->setObjectName(QStringLiteral("rememberToggle"));
  toggle->setFont(appFont(12));
  toggle->setChecked(rememberChosen_);
  connect(toggle, &QCheckBox::toggled, this, &ActionCardBar::setRememberChosen);
  return toggle;
}

QWidget* ActionCardBar::buildStandard() {
  const Theme& theme = env_.theme.currentTheme();
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(12);

  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  header->setAlignment(Qt::AlignTop);
  header->addWidget(panelGlyph(QStringLiteral("person.badge.key.fill"), theme.primary, 15, 18), 0,
                    Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(5);
  if (!card_.title.isEmpty()) {
    QLabel* title = makeLabel(card_.title, appFont(13, QFont::DemiBold), theme.text, true);
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
  }
  if (!card_.message.isEmpty()) {
    QLabel* message = makeLabel(card_.message, appFont(15), theme.text, true);
    message->setObjectName(QStringLiteral("message"));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    const int lines = static_cast<int>(card_.message.count(u'\n')) + 1;
    if (lines >= 9) {
      auto* scroll = new QScrollArea;
      scroll->setObjectName(QStringLiteral("messageScroll"));
      scroll->setWidget(message);
      scroll->setWidgetResizable(true);
      scroll->setFrameShape(QFrame::NoFrame);
      scroll->setMaximumHeight(240);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->viewport()->setAutoFillBackground(false);
      texts->addWidget(scroll);
    } else {
      texts->addWidget(message);
    }
  }
  header->addLayout(texts, 1);
  header->addSpacing(8);
  if (QWidget* countdown = buildCountdown()) header->addWidget(countdown, 0, Qt::AlignTop);
  header->addWidget(buildHeaderButtons(), 0, Qt::AlignTop);
  column->addLayout(header);

  if (QWidget* remember = buildRememberToggle()) column->addWidget(remember);
  if (isExpired()) {
    column->addWidget(buildExpiredRow());
  } else {
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    actions->addStretch(1);
    for (const ActionButton& button : card_.actions) actions->addWidget(buildActionButton(button));
    column->addLayout(actions);
  }
  return box;
}

QWidget* ActionCardBar::buildActionButton(const ActionButton& button) {
  const Theme& theme = env_.theme.currentTheme();
  const bool primary = button.style == QLatin1String("primary");
  const bool opened = openedIds_.contains(button.id);
  const QColor fg = primary ? QColor(Qt::white) : theme.text;
  auto* widget = new PlainButton;
  widget->setObjectName(QStringLiteral("actionButton"));
  widget->setProperty("buttonId", button.id);
  widget->row()->setContentsMargins(14, 7, 14, 7);
  widget->row()->setSpacing(5);
  widget->row()->addWidget(panelGlyph(
      opened ? QStringLiteral("checkmark.circle.fill") : kindSymbol(button.kind), fg, 13, 16));
  widget->row()->addWidget(makeLabel(opened ? QStringLiteral("已打开") : button.label,
                                     appFont(12, primary ? QFont::DemiBold : QFont::Normal), fg,
                                     false));
  widget->setFace(primary ? theme.primary : withOpacity(QColor(0x8E, 0x8E, 0x93), 0.22), {}, 7);
  const bool enabled = isButtonEnabled(button);
  widget->setEnabled(enabled);
  if (!enabled) {
    auto* dim = new QGraphicsOpacityEffect(widget);
    dim->setOpacity(0.45);
    widget->setGraphicsEffect(dim);
  }
  widget->setCursor(Qt::PointingHandCursor);
  connect(widget, &QAbstractButton::clicked, this, [this, button] { perform(button); });
  return widget;
}

QWidget* ActionCardBar::buildOptions() {
  const Theme& theme = env_.theme.currentTheme();
  auto* box = new QWidget;
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(8);
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  if (!card_.title.isEmpty()) {
    QLabel* title = makeLabel(card_.title, appFont(12, QFont::DemiBold), theme.text, false);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title);
  }
  header->addStretch(1);
  if (QWidget* countdown = buildCountdown()) header->addWidget(countdown);
  header->addWidget(buildHeaderButtons());
  column->addLayout(header);
  if (!card_.message.isEmpty()) {
    QLabel* message = makeLabel(card_.message, appFont(15), theme.textSecondary, true);
    message->setObjectName(QStringLiteral("message"));
    column->addWidget(message);
  }
  if (QWidget* remember = buildRememberToggle()) column->addWidget(remember);
  if (isExpired()) {
    column->addWidget(buildExpiredRow());
  } else {
    auto* rows = new QVBoxLayout;
    rows->setSpacing(6);
    int number = 1;
    for (const ActionButton& button : card_.actions)
      rows->addWidget(buildOptionRow(button, number++));
    column->addLayout(rows);
  }
  return box;
}

QWidget* ActionCardBar::buildOptionRow(const ActionButton& button, int number) {
  const Theme& theme = env_.theme.currentTheme();
  const bool primary = button.style == QLatin1String("primary");
  const bool opened = openedIds_.contains(button.id);
  auto* row = new PlainButton;
  row->setObjectName(QStringLiteral("actionButton"));
  row->setProperty("buttonId", button.id);
  row->row()->setContentsMargins(10, 9, 10, 9);
  row->row()->setSpacing(8);
  QLabel* badge = makeLabel(QString::number(number), appFont(10, QFont::DemiBold),
                            primary ? QColor(Qt::white) : theme.textSecondary, false);
  badge->setAlignment(Qt::AlignCenter);
  badge->setFixedSize(18, 18);
  badge->setAutoFillBackground(false);
  badge->setStyleSheet(
      QStringLiteral("border-radius: 9px; background: %1; color: %2;")
          .arg((primary ? theme.primary : withOpacity(theme.textSecondary, 0.15))
                   .name(QColor::HexArgb),
               (primary ? QColor(Qt::white) : theme.textSecondary).name(QColor::HexArgb)));
  row->row()->addWidget(badge);
  QLabel* label = makeLabel(button.label, appFont(15), theme.text, true);
  label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 2 + 2);
  row->row()->addWidget(label, 1);
  row->row()->addSpacing(8);
  row->row()->addWidget(opened ? panelGlyph(QStringLiteral("checkmark.circle.fill"), kGreen, 13, 16)
                               : panelGlyph(kindSymbol(button.kind), theme.textSecondary, 13, 16));
  row->setFace(primary ? withOpacity(theme.primary, 0.10) : withOpacity(theme.text, 0.04),
               primary ? withOpacity(theme.primary, 0.35) : withOpacity(theme.text, 0.08), 9);
  row->setEnabled(isButtonEnabled(button));
  row->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  connect(row, &QAbstractButton::clicked, this, [this, button] { perform(button); });
  return row;
}

QWidget* ActionCardBar::buildExpiredRow() {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(panelGlyph(QStringLiteral("clock.badge.xmark"), kOrange, 13, 16));
  QString text;
  if (reproposeError_ && !reproposeError_->isEmpty())
    text = *reproposeError_;
  else if (card_.repropose)
    text = QStringLiteral("确认已过期");
  else
    text = QStringLiteral("确认已过期，请重新发起该操作");
  QLabel* label = makeLabel(
      text, appFont(15), SemanticColors::forDarkMode(env_.theme.isDarkMode()).textSecondary, true);
  label->setObjectName(QStringLiteral("expiredText"));
  row->addWidget(label, 1);
  if (card_.repropose) {
    row->addSpacing(8);
    const Theme& theme = env_.theme.currentTheme();
    auto* button = new PlainButton;
    button->setObjectName(QStringLiteral("reproposeButton"));
    button->setToolTip(
        QStringLiteral("用同样的参数重开一张确认卡——不是跳过确认，你仍需再点一次「确认执行」"));
    button->row()->setContentsMargins(10, 4, 10, 4);
    button->row()->setSpacing(4);
    if (reproposing_)
      button->row()->addWidget(new SpinnerView(10, Qt::white));
    else
      button->row()->addWidget(panelGlyph(QStringLiteral("arrow.clockwise"), Qt::white, 11, 12));
    button->row()->addWidget(
        makeLabel(reproposing_ ? QStringLiteral("重新发起中…") : QStringLiteral("重新发起"),
                  appFont(11, QFont::Medium), Qt::white, false));
    button->setFace(theme.primary, {}, 6);
    button->setEnabled(!reproposing_);
    connect(button, &QAbstractButton::clicked, this, &ActionCardBar::repropose);
    row->addWidget(button);
  }
  return box;
}

QWidget* ActionCardBar::buildStrip() {
  const Theme& theme = env_.theme.currentTheme();
  auto* strip = new PlainButton;
  strip->setObjectName(QStringLiteral("collapsedStrip"));
  strip->setToolTip(QStringLiteral("展开"));
  strip->row()->setContentsMargins(14, 10, 14, 10);
  strip->row()->setSpacing(6);
  const bool expired = isExpired();
  strip->row()->addWidget(
      expired ? panelGlyph(QStringLiteral("clock.badge.xmark"), kOrange, 13, 16)
              : panelGlyph(QStringLiteral("person.badge.key.fill"), theme.primary, 13, 16));
  QString text = expired                  ? QStringLiteral("确认已过期")
                 : !card_.title.isEmpty() ? card_.title
                                          : QStringLiteral("待处理");
  QLabel* label = makeLabel(text, appFont(12, QFont::Medium), theme.text, false);
  label->setObjectName(QStringLiteral("stripText"));
  strip->row()->addWidget(label);
  if (QWidget* countdown = buildCountdown()) strip->row()->addWidget(countdown);
  strip->row()->addWidget(panelGlyph(QStringLiteral("chevron.up"), theme.primary, 11, 12));
  strip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  connect(strip, &QAbstractButton::clicked, this, [this] { setCollapsed(false); });
  return strip;
}

// ---- Host --------------------------------------------------------------------------------------

ActionCardBarHost::ActionCardBarHost(ActionCardBar::Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("ActionCardBarHost"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 10, 8);
  row->setSpacing(0);
  connect(&env_.engine, &WebSocketChatService::pendingActionCardsChanged, this,
          &ActionCardBarHost::refresh);
  connect(&env_.engine, &WebSocketChatService::currentSessionIdChanged, this,
          &ActionCardBarHost::refresh);
  refresh();
}

void ActionCardBarHost::dismissActionCard(const QString& sessionId) {
  WebSocketChatService::ActionCards cards = env_.engine.pendingActionCards();
  if (!cards.remove(sessionId)) return;
  env_.engine.setPendingActionCards(cards);
}

void ActionCardBarHost::refresh() {
  const std::optional<QString> sessionId = env_.engine.currentSessionId();
  const auto found = sessionId ? env_.engine.pendingActionCards().constFind(*sessionId)
                               : env_.engine.pendingActionCards().cend();
  const bool has = sessionId && found != env_.engine.pendingActionCards().cend();
  const QString firstId = has ? found->actions.constFirst().id : QString();
  // The same card keeps its bar (folded state, opened links); another card gets a new one.
  if (has && bar_ && shownSession_ == *sessionId && shownFirstButtonId_ == firstId) return;
  clearLayout(layout());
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
  bar_ = new ActionCardBar(env_, *found, [self = QPointer(this), session] {
    if (self) self->dismissActionCard(session);
  });
  auto* row = static_cast<QHBoxLayout*>(layout());
  row->addStretch(1);
  row->addWidget(bar_, 100);
  row->addStretch(1);
  show();
}
