#include "features/clouddocs/KnowledgeSourcePanel.h"

#include "core/AbsoluteWebURL.h"
#include "core/LeadingCharacters.h"
#include "features/clouddocs/LineLimitedLabel.h"
#include "ui/KitSymbolButton.h"
#include "ui/KnowledgeColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>

namespace {

constexpr int kExpandableAfter = 80;

KnowledgeColors coloursOf(const ThemeManager& theme) {
  return KnowledgeColors::forDarkMode(theme.isDarkMode());
}

}  // namespace

KnowledgeSourcePanel::KnowledgeSourcePanel(ThemeManager& theme,
                                           std::function<void(const QUrl&)> openURL,
                                           QWidget* parent)
    : QWidget(parent), theme_(theme), openURL_(std::move(openURL)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(14, 14, 14, 8);
  header->setSpacing(6);
  headerSymbol_ = new QLabel(this);
  title_ = new QLabel(QStringLiteral("引用来源"), this);
  title_->setFont(kitFont(KitTextStyle::callout, QFont::DemiBold));
  count_ = new QLabel(this);
  count_->setFont(kitFont(KitTextStyle::subheadline));
  header->addWidget(headerSymbol_);
  header->addWidget(title_);
  header->addStretch();
  header->addWidget(count_);
  column->addLayout(header);

  auto* bodyHolder = new QWidget(this);
  body_ = new QStackedLayout(bodyHolder);
  auto* empty = new QWidget(bodyHolder);
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setSpacing(8);
  emptyColumn->addStretch();
  emptySymbol_ = new QLabel(empty);
  emptyText_ = new QLabel(QStringLiteral("无引用来源"), empty);
  emptyText_->setFont(kitFont(KitTextStyle::callout));
  emptyColumn->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
  emptyColumn->addWidget(emptyText_, 0, Qt::AlignHCenter);
  emptyColumn->addStretch();
  body_->addWidget(empty);

  auto* scroll = new QScrollArea(bodyHolder);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  cardColumn_ = new QWidget(scroll);
  cardLayout_ = new QVBoxLayout(cardColumn_);
  cardLayout_->setContentsMargins(10, 0, 10, 10);
  cardLayout_->setSpacing(8);
  cardLayout_->addStretch();
  scroll->setWidget(cardColumn_);
  // Set after setWidget, which fills the column with the window's colour: beside the header's
  // own ground that band began at the first card's top edge, which then read as lying under it.
  cardColumn_->setAutoFillBackground(false);
  body_->addWidget(scroll);
  column->addWidget(bodyHolder, 1);

  connect(&theme_, &ThemeManager::themeChanged, this, &KnowledgeSourcePanel::applyTheme);
  applyTheme();
  setChunks({});
}

QString KnowledgeSourcePanel::countText() const {
  return QString::number(chunks_.size()) + QStringLiteral(" 条");
}

SourceChunkCard* KnowledgeSourcePanel::card(const QString& id) const {
  return cards_.value(id);
}

void KnowledgeSourcePanel::setChunks(const QList<KnowledgeSourceChunk>& chunks) {
  chunks_ = chunks;
  count_->setText(countText());
  // A card stays (with its expansion) while its passage stays; a passage that left and comes
  // back gets a new, collapsed one.
  QHash<QString, QPointer<SourceChunkCard>> kept;
  for (const KnowledgeSourceChunk& chunk : chunks) {
    SourceChunkCard* card = cards_.value(chunk.id());
    if (!card) card = new SourceChunkCard(chunk, theme_, openURL_, cardColumn_);
    kept.insert(chunk.id(), card);
  }
  for (const QPointer<SourceChunkCard>& card : std::as_const(cards_))
    if (card && !kept.values().contains(card)) card->deleteLater();
  cards_ = kept;
  while (cardLayout_->count() > 1) cardLayout_->takeAt(0);
  int at = 0;
  for (const KnowledgeSourceChunk& chunk : chunks)
    cardLayout_->insertWidget(at++, cards_.value(chunk.id()));
  body_->setCurrentIndex(chunks.isEmpty() ? 0 : 1);
}

void KnowledgeSourcePanel::applyTheme() {
  const KnowledgeColors colours = coloursOf(theme_);
  kitSetSymbol(headerSymbol_, QStringLiteral("doc.text.magnifyingglass"), colours.secondary, 14);
  kitSetTextColour(title_, colours.secondary);
  kitSetTextColour(count_, colours.secondary);
  kitSetSymbol(emptySymbol_, QStringLiteral("doc.text"), withOpacity(colours.secondary, 0.3), 34);
  kitSetTextColour(emptyText_, colours.secondary);
  update();
}

void KnowledgeSourcePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), coloursOf(theme_).panelBackground);
}

SourceChunkCard::SourceChunkCard(const KnowledgeSourceChunk& chunk, ThemeManager& theme,
                                 std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), chunk_(chunk), theme_(theme) {
  setObjectName(QStringLiteral("sourceCard-") + chunk.id());
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(6);

  auto* titleRow = new QHBoxLayout;
  titleRow->setSpacing(6);
  symbol_ = new QLabel(this);
  symbol_->setAlignment(Qt::AlignCenter);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  title_ = new LineLimitedLabel(2, this);
  title_->setFont(kitFont(KitTextStyle::callout, QFont::Medium));
  title_->setFullText(chunk.docTitle);
  category_ = new QLabel(this);
  category_->setTextFormat(Qt::PlainText);
  category_->setText(chunk.category);
  category_->setWordWrap(true);
  category_->setFont(kitFont(KitTextStyle::footnote));
  titles->addWidget(title_);
  titles->addWidget(category_);
  titleRow->addWidget(symbol_, 0, Qt::AlignTop);
  titleRow->addLayout(titles, 1);
  if (const std::optional<QUrl> url = linkOf(chunk)) {
    auto* link = new KitSymbolButton(this);
    link->setToolTip(QStringLiteral("在飞书中打开"));
    link->setAccessibleName(QStringLiteral("在飞书中打开"));
    link->setLookSource([this] {
      KitSymbolButton::Look look;
      look.symbol = QStringLiteral("arrow.up.right.square");
      look.symbolSize = 11;
      look.colour = coloursOf(theme_).accent;
      look.height = 16;
      look.minWidth = 16;
      return look;
    });
    connect(link, &QAbstractButton::clicked, this, [openURL, url = *url] {
      if (openURL) openURL(url);
    });
    link_ = link;
    titleRow->addWidget(link, 0, Qt::AlignTop);
  }
  column->addLayout(titleRow);

  preview_ = new LineLimitedLabel(3, this);
  preview_->setFont(kitFont(KitTextStyle::subheadline));
  preview_->setFullText(chunk.contentPreview);
  column->addWidget(preview_);

  if (characterCount(chunk.contentPreview) > kExpandableAfter) {
    auto* expand = new KitSymbolButton(this);
    expand->setText(QStringLiteral("展开"));
    expand->setLookSource([this] {
      KitSymbolButton::Look look;
      look.font = kitFont(KitTextStyle::footnote);
      look.colour = coloursOf(theme_).accent;
      look.height = 16;
      look.symbolSize = 0;
      look.spacing = 0;
      look.leading = true;
      return look;
    });
    connect(expand, &QAbstractButton::clicked, this, &SourceChunkCard::toggleExpanded);
    expand_ = expand;
    column->addWidget(expand, 0, Qt::AlignLeft);
  }
  connect(&theme_, &ThemeManager::themeChanged, this, &SourceChunkCard::applyTheme);
  applyTheme();
}

std::optional<QUrl> SourceChunkCard::linkOf(const KnowledgeSourceChunk& chunk) {
  if (!chunk.feishuUrl || chunk.feishuUrl->isEmpty()) return std::nullopt;
  // Only web addresses go to the system; a file or app link in a passage opens nothing.
  return absoluteWebURL(*chunk.feishuUrl);
}

void SourceChunkCard::toggleExpanded() {
  expanded_ = !expanded_;
  preview_->setMaxLines(expanded_ ? 0 : 3);
  if (expand_) expand_->setText(expanded_ ? QStringLiteral("收起") : QStringLiteral("展开"));
  updateGeometry();
}

QString SourceChunkCard::previewShown() const {
  return preview_->text();
}

void SourceChunkCard::applyTheme() {
  const KnowledgeColors colours = coloursOf(theme_);
  kitSetSymbol(symbol_, QStringLiteral("doc.fill"), colours.accent, 13);
  symbol_->setFixedWidth(14);
  kitSetTextColour(title_, colours.text);
  kitSetTextColour(category_, colours.secondary);
  kitSetTextColour(preview_, colours.secondary);
  update();
}

void SourceChunkCard::paintEvent(QPaintEvent*) {
  const KnowledgeColors colours = coloursOf(theme_);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shadow;
  shadow.addRoundedRect(QRectF(rect()).adjusted(0.5, 1.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shadow, colours.cardShadow);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -1.5), 8, 8);
  painter.fillPath(card, colours.textBackground);
}
