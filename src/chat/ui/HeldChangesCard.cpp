#include "chat/ui/HeldChangesCard.h"

#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatCardFrame.h"
#include "chat/ui/ChatCardParts.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/SymbolGlyph.h"
#include "core/Background.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitRowButton.h"
#include "ui/KitText.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// The stores whose decision is being made now (whether to keep), and the cards alive: a store
// is decided once at a time whichever of its cards was pressed, and every card of it shows what
// came back. Main thread only.
struct HeldCardsAlive {
  QHash<QString, bool> deciding;
  QList<QPointer<HeldChangesCard>> cards;
};

HeldCardsAlive& heldCardsAlive() {
  static HeldCardsAlive alive;
  return alive;
}

QFont heldLabelFont() {
  return appFont(12, QFont::Medium);
}

}  // namespace

HeldChangesCard::HeldChangesCard(const HeldChangesData& data, const ChatRowContext& context,
                                 QWidget* parent)
    : QWidget(parent),
      data_(data),
      context_(context),
      decision_(context.neighbours->heldChanges->decision(data.id)),
      frame_(new ChatCardFrame(this)) {
  heldCardsAlive().cards.append(this);
  // The store's own list is what a press decides; a reply's list may say anything.
  if (const std::optional<QList<HeldChangesData::Change>> held =
          context.neighbours->heldChanges->changes(data.id))
    data_.changes = *held;
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);
  connect(&context_.theme, &ThemeManager::themeChanged, this, &HeldChangesCard::rebuild);
  rebuild();
}

HeldChangesCard::~HeldChangesCard() {
  heldCardsAlive().cards.removeAll(this);
}

bool HeldChangesCard::isDeciding() const {
  return heldCardsAlive().deciding.contains(data_.id);
}

bool HeldChangesCard::offersDecision() const {
  return decision_ == Decision::pending;
}

void HeldChangesCard::keep() {
  decide(true);
}

void HeldChangesCard::drop() {
  decide(false);
}

void HeldChangesCard::decide(bool keep) {
  if (decision_ != Decision::pending || isDeciding()) return;
  heldCardsAlive().deciding.insert(data_.id, keep);
  for (const QPointer<HeldChangesCard>& card : std::as_const(heldCardsAlive().cards))
    if (card && card->data_.id == data_.id) card->rebuildFooter();
  // Landing copies files: the blocking pool. What came back is shown even when this card was let
  // go meanwhile; a card built later reads it from the store.
  runInBackground(
      BackgroundPool::blocking, QCoreApplication::instance(),
      [decisions = context_.neighbours->heldChanges.share(), id = data_.id, keep] {
        return decisions->decide(id, keep);
      },
      [id = data_.id](Decision decision) { settle(id, decision); });
}

void HeldChangesCard::settle(const QString& id, Decision decision) {
  heldCardsAlive().deciding.remove(id);
  const QList<QPointer<HeldChangesCard>> cards = heldCardsAlive().cards;
  for (const QPointer<HeldChangesCard>& card : cards) {
    if (!card || card->data_.id != id) continue;
    card->decision_ = decision;
    card->rebuildFooter();
    Q_EMIT card->decisionFinished();
  }
}

QStringList HeldChangesCard::shownTexts() const {
  return chatCardShownTexts(frame_);
}

void HeldChangesCard::rebuild() {
  kitClearLayout(frame_->column());
  footer_ = nullptr;
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  frame_->setFace(colors.semantic.bubbleToolBackground, QColor());

  auto* title = new QWidget(frame_);
  auto* titleRow = kitRow(title, {}, 6);
  titleRow->addWidget(
      new SymbolGlyph(QStringLiteral("shield.lefthalf.filled"), colors.orange, 13, 18, title), 0,
      Qt::AlignTop);
  titleRow->addWidget(kitLabel(data_.title, appFont(14, QFont::Medium), colors.text, title, true),
                      1);
  frame_->column()->addWidget(title);

  for (qsizetype i = 0; i < qMin<qsizetype>(shownRows, data_.changes.size()); ++i) {
    const HeldChangesData::Change& change = data_.changes[i];
    auto* row = new QWidget(frame_);
    row->setObjectName(QStringLiteral("heldChange"));
    // The whole path on the row: the cut one in the middle hides what tells it apart.
    row->setToolTip(change.path);
    auto* lines = kitColumn(row, {4, 3, 4, 3}, 1);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(new ElidedLabel(change.path, appFont(14), colors.text, Qt::ElideMiddle, row),
                    1);
    QStringList tags;
    for (const QString& tag : {change.change, change.kind})
      if (!tag.isEmpty()) tags.append(tag);
    if (!tags.isEmpty())
      line->addWidget(
          kitLabel(tags.join(QStringLiteral(" · ")), heldLabelFont(), colors.orange, row));
    lines->addLayout(line);
    if (!change.why.isEmpty()) lines->addWidget(kitLabel(change.why, appFont(13), grey, row, true));
    frame_->column()->addWidget(row);
  }
  if (data_.changes.size() > shownRows) {
    QLabel* more = kitLabel(QStringLiteral("还有 %1 项").arg(data_.changes.size() - shownRows),
                            appFont(13), grey, frame_);
    // In line with the rows' texts.
    more->setContentsMargins(4, 0, 4, 0);
    frame_->column()->addWidget(more);
  }
  frame_->column()->addWidget(kitDivider(
      [this] {
        return withOpacity(ChatCardColors::of(context_.theme).semantic.textSecondary, 0.5);
      },
      Qt::Horizontal, frame_));
  rebuildFooter();
}

void HeldChangesCard::rebuildFooter() {
  kitRetireWidget(frame_->column(), footer_);
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  footer_ = new QWidget(frame_);
  auto* row = kitRow(footer_, {}, 8);

  const auto outcome = [&](const QString& symbol, const QColor& color, const QString& text) {
    row->setSpacing(4);
    row->addWidget(new SymbolGlyph(symbol, color, 11, 14, footer_));
    row->addWidget(kitLabel(text, heldLabelFont(), color, footer_, true), 1);
  };

  switch (decision_) {
    case Decision::pending: {
      const auto deciding = heldCardsAlive().deciding.constFind(data_.id);
      const bool busy = deciding != heldCardsAlive().deciding.cend();
      // The pressed button spins; neither takes a press until the decision is back.
      KitRowButton* dropButton = chatCardButton({.name = QStringLiteral("drop"),
                                                 .symbol = QStringLiteral("arrow.uturn.backward"),
                                                 .label = QStringLiteral("撤销"),
                                                 .color = colors.text,
                                                 .stroke = withOpacity(grey, 0.3)},
                                                busy && !*deciding, footer_);
      KitRowButton* keepButton =
          chatCardButton(chatCardKeepFace(colors), busy && *deciding, footer_);
      connect(dropButton, &KitRowButton::clicked, this, &HeldChangesCard::drop);
      connect(keepButton, &KitRowButton::clicked, this, &HeldChangesCard::keep);
      row->addStretch();
      for (KitRowButton* button : {dropButton, keepButton}) {
        button->setEnabled(!busy);
        row->addWidget(button);
      }
      break;
    }
    case Decision::kept:
      outcome(QStringLiteral("checkmark.circle.fill"), colors.green,
              QStringLiteral("已保留，改动已写入"));
      break;
    case Decision::dropped:
      outcome(QStringLiteral("arrow.uturn.backward"), grey, QStringLiteral("已撤销，改动未写入"));
      break;
    case Decision::unknown:
      outcome(QStringLiteral("info.circle"), grey, QStringLiteral("这些改动不在本机，无法处理"));
      break;
  }
  frame_->column()->addWidget(footer_);
}
