#include "chat/ui/MessageActionsFooter.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/ui/MessageRowSupport.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitMenu.h"
#include "ui/KitText.h"
#include "ui/RoundedFill.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

using MessageActionRules::FooterPart;

namespace {

// "AI汇算 · 仅供参考" on an orange capsule.
class ProvenanceBadge : public QWidget {
 public:
  ProvenanceBadge(const QColor& orange, QWidget* parent) : QWidget(parent), orange_(orange) {
    setFont(appFont(11, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  }
  QSize sizeHint() const override {
    const QFontMetrics metrics(font());
    return {7 + 5 + 3 + metrics.horizontalAdvance(text()) + 7, metrics.height() + 4};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), height() / 2.0, withOpacity(orange_, 0.12));
    painter.setBrush(orange_);
    painter.drawEllipse(QRectF(7, (height() - 5) / 2.0, 5, 5));
    painter.setPen(orange_);
    painter.drawText(rect().adjusted(15, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  static QString text() { return QStringLiteral("AI汇算 · 仅供参考"); }
  QColor orange_;
};

}  // namespace

MessageActionsFooter::MessageActionsFooter(Inputs inputs, const ThemeManager& theme,
                                           const MessageActions& actions,
                                           std::function<Models()> models, QWidget* parent)
    : QWidget(parent),
      in_(std::move(inputs)),
      theme_(theme),
      actions_(actions),
      models_(std::move(models)),
      copied_(new CopyFeedback({}, this)),
      row_(new QHBoxLayout(this)) {
  row_->setContentsMargins(12, 0, 0, 0);
  row_->setSpacing(6);
  connect(copied_, &CopyFeedback::copiedChanged, this, &MessageActionsFooter::rebuild);
  watchCards();
  rebuild();
}

void MessageActionsFooter::watchCards() {
  if (cardsWatch_) disconnect(cardsWatch_);
  if (!in_.cardOutcomes) return;
  cardsWatch_ = connect(in_.cardOutcomes.get(), &CardOutcomes::changed, this, [this] {
    if (shownAwaiting_ != MessageActionRules::awaitsConfirmation(
                              in_.message, in_.cardOutcomes.get(), in_.isLastAssistant))
      rebuild();
  });
}

void MessageActionsFooter::setInputs(Inputs inputs) {
  in_ = std::move(inputs);
  watchCards();
  rebuild();
}

void MessageActionsFooter::setHovered(bool hovered) {
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  rebuild();
}

void MessageActionsFooter::watchHover(QWidget* row) {
  row->setAttribute(Qt::WA_Hover);
  row->installEventFilter(this);
}

bool MessageActionsFooter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::HoverEnter) setHovered(true);
  if (event->type() == QEvent::HoverLeave) setHovered(false);
  return QWidget::eventFilter(watched, event);
}

bool MessageActionsFooter::canRegenerate() const {
  const auto& env = actions_.environment();
  return MessageActionRules::canRegenerate(in_.message, in_.isLastAssistant,
                                           env.isPending && env.isPending(),
                                           env.messages ? env.messages() : QList<ChatMessage>{});
}

QWidget* MessageActionsFooter::partWidget(FooterPart part) const {
  const qsizetype at = parts_.indexOf(part);
  return at < 0 ? nullptr : partWidgets_.value(at);
}

void MessageActionsFooter::copyMessage(bool withDetails) {
  copied_->copy(withDetails ? MessageActionRules::detailsText(in_.message) : in_.message.text);
}

void MessageActionsFooter::rebuild() {
  // A button may be the sender of this rebuild (a copy), so the old parts go after it returns.
  for (QWidget* widget : std::as_const(partWidgets_)) {
    widget->hide();
    widget->deleteLater();
  }
  partWidgets_.clear();
  while (QLayoutItem* item = row_->takeAt(0)) delete item;

  const bool dark = theme_.isDarkMode();
  const QColor secondary = SemanticColors::forDarkMode(dark).textSecondary;
  const QColor primary = theme_.currentTheme().primary;
  const ChatMessage& message = in_.message;
  parts_ = MessageActionRules::footerParts(message, {.isHovered = hovered_,
                                                     .canRegenerate = canRegenerate(),
                                                     .activeAgentId = in_.activeAgentId});

  const auto button = [&](const QString& icon, const QColor& color, const QString& help,
                          std::function<void()> action) {
    auto* control = new QToolButton(this);
    control->setAutoRaise(true);
    control->setIcon(Icons::icon(icon, color, 14));
    control->setToolTip(help);
    control->setCursor(Qt::PointingHandCursor);
    control->setProperty("symbol", icon);
    connect(control, &QToolButton::clicked, this, std::move(action));
    return control;
  };
  const auto glyph = [&](const QString& icon, const QColor& color) {
    auto* label = new QLabel(this);
    label->setPixmap(Icons::pixmap(icon, color, 12, devicePixelRatioF()));
    label->setProperty("symbol", icon);
    return label;
  };

  for (const FooterPart part : std::as_const(parts_)) {
    QWidget* widget = nullptr;
    switch (part) {
      case FooterPart::clockIcon:
        widget = glyph(QStringLiteral("clock"), withOpacity(secondary, 0.6));
        break;
      case FooterPart::checkIcon:
        widget = glyph(QStringLiteral("checkmark.circle.fill"), withOpacity(primary, 0.5));
        break;
      case FooterPart::statusText: {
        shownAwaiting_ = MessageActionRules::awaitsConfirmation(message, in_.cardOutcomes.get(),
                                                                in_.isLastAssistant);
        // A history card waits only within its time limit, and nothing is recorded when that
        // ends: the footer looks again then.
        if (const std::optional<QDateTime> ends = MessageActionRules::historyWaitEnds(message);
            shownAwaiting_ && ends)
          QTimer::singleShot(
              std::max<qint64>(0, QDateTime::currentDateTimeUtc().msecsTo(*ends)) + 50, this,
              [this] {
                if (shownAwaiting_ != MessageActionRules::awaitsConfirmation(
                                          in_.message, in_.cardOutcomes.get(), in_.isLastAssistant))
                  rebuild();
              });
        auto* label =
            new QLabel(MessageActionRules::statusText(message, in_.timeText, shownAwaiting_), this);
        label->setFont(appFont(15));
        kitSetTextColour(label, withOpacity(secondary, 0.6));
        widget = label;
        break;
      }
      case FooterPart::provenanceBadge:
        widget = new ProvenanceBadge(SystemColors::forDarkMode(dark).orange, this);
        widget->setToolTip(MessageRowSupport::freeformMetaLines(message.freeformMeta->provenances));
        break;
      case FooterPart::copy: {
        const bool copied = copied_->copied();
        widget = button(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                        copied ? withOpacity(SystemColors::forDarkMode(dark).green, 0.8)
                               : withOpacity(secondary, 0.6),
                        QStringLiteral("复制消息"), [this] { copyMessage(false); });
        break;
      }
      case FooterPart::readAloud: {
        const bool reading = actions_.isReading(message);
        widget = button(reading ? QStringLiteral("stop.circle") : QStringLiteral("play.circle"),
                        reading ? primary : withOpacity(secondary, 0.6),
                        reading ? QStringLiteral("停止朗读") : QStringLiteral("朗读"),
                        [this] { actions_.toggleReadAloud(in_.message); });
        break;
      }
      case FooterPart::edit:
        widget = button(QStringLiteral("pencil"), withOpacity(secondary, 0.6),
                        QStringLiteral("编辑这句提问（回填到输入框）"),
                        [this] { actions_.editUserMessage(in_.message); });
        break;
      case FooterPart::thumbsUp: {
        const bool lit = message.rating == 1;
        widget =
            button(lit ? QStringLiteral("hand.thumbsup.fill") : QStringLiteral("hand.thumbsup"),
                   lit ? primary : withOpacity(secondary, 0.6),
                   lit ? QStringLiteral("取消点赞") : QStringLiteral("这个回答有帮助"),
                   [this] { actions_.sendRating(in_.message, 1); });
        break;
      }
      case FooterPart::thumbsDown: {
        const bool lit = message.rating == -1;
        widget =
            button(lit ? QStringLiteral("hand.thumbsdown.fill") : QStringLiteral("hand.thumbsdown"),
                   lit ? primary : withOpacity(secondary, 0.6),
                   lit ? QStringLiteral("取消点踩") : QStringLiteral("这个回答没帮上忙"),
                   [this] { actions_.sendRating(in_.message, -1); });
        break;
      }
      case FooterPart::regenerate:
        widget = button(QStringLiteral("arrow.clockwise"), withOpacity(secondary, 0.6),
                        QStringLiteral("重新生成"), [this] { actions_.regenerate(in_.message); });
        break;
      case FooterPart::modelName: {
        const QString name = MessageActionRules::modelDisplayName(
            models_ ? models_().selectable : QList<SelectableModel>{}, *message.model);
        auto* label = new QLabel(name, this);
        label->setFont(appFont(11, QFont::Medium));
        kitSetTextColour(label, withOpacity(secondary, 0.55));
        label->setToolTip(QStringLiteral("本条由 ") + name + QStringLiteral(" 回答"));
        widget = label;
        break;
      }
    }
    partWidgets_ << widget;
    row_->addWidget(widget, 0, Qt::AlignVCenter);
  }
  row_->addStretch(1);
}

KitMenu* MessageActionsFooter::makeMenu(QWidget* parent) const {
  using Entry = MessageActionRules::MenuEntry;
  const Models models = models_ ? models_() : Models{};
  const QList<Entry> entries = MessageActionRules::messageMenu(copied_->copied(), canRegenerate(),
                                                               in_.activeAgentId.has_value(),
                                                               models.selectable, models.vendors);
  auto* menu = new KitMenu(parent);
  auto* self = const_cast<MessageActionsFooter*>(this);
  const QColor text = theme_.currentTheme().text;
  std::function<void(QMenu*, const QList<Entry>&)> fill = [&](QMenu* into,
                                                              const QList<Entry>& list) {
    for (const Entry& entry : list) {
      if (entry.separator) {
        into->addSeparator();
      } else if (!entry.children.isEmpty() || entry.action == Entry::Action::none) {
        fill(into->addMenu(entry.title), entry.children);
      } else {
        QAction* action = into->addAction(entry.title);
        if (!entry.icon.isEmpty()) action->setIcon(Icons::icon(entry.icon, text, 14));
        const Entry chosen = entry;
        QObject::connect(action, &QAction::triggered, self, [self, chosen] {
          switch (chosen.action) {
            case Entry::Action::copy:
              self->copyMessage(false);
              break;
            case Entry::Action::copyWithDetails:
              self->copyMessage(true);
              break;
            case Entry::Action::regenerate:
              self->actions_.regenerate(self->in_.message);
              break;
            case Entry::Action::regenerateWithModel:
              self->actions_.regenerateWithModel(self->in_.message, chosen.model);
              break;
            case Entry::Action::none:
              break;
          }
        });
      }
    }
  };
  fill(menu, entries);
  return menu;
}
