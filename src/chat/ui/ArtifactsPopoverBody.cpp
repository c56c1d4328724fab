#include "chat/ui/ArtifactsPopoverBody.h"

#include "chat/ui/ArtifactCountBadge.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"
#include "ui/RoundedFill.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr qreal kArtifactSpinnerFrame = 14;
constexpr qreal kArtifactSpinnerScale = 0.6;
constexpr int kArtifactListInset = 4;

QColor artifactAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(colour.alphaF() * alpha);
  return colour;
}

// A thin line across the card under its header.
class ArtifactDivider : public QWidget {
 public:
  explicit ArtifactDivider(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedHeight(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(),
                     artifactAlpha(theme_.currentTheme().border, theme_.isDarkMode() ? 0.5 : 0.7));
  }

 private:
  ThemeManager& theme_;
};

// The fade along the bottom of a scrolling list: the surface colour from clear to full.
class ArtifactListFade : public QWidget {
 public:
  explicit ArtifactListFade(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  qreal opacity = 1;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setOpacity(opacity);
    const QColor surface = theme_.currentTheme().surfaceBackground;
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, artifactAlpha(surface, 0));
    gradient.setColorAt(1, surface);
    painter.fillRect(rect(), gradient);
  }

 private:
  ThemeManager& theme_;
};

}  // namespace

// A thin bar along the right edge of a scrolling list that shows where the visible part lies.
class ArtifactScrollIndicator : public QWidget {
 public:
  ArtifactScrollIndicator(ThemeManager& theme, QScrollBar& bar, QWidget* parent)
      : QWidget(parent), theme_(theme), bar_(bar) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(&bar_, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
    connect(&bar_, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const qreal total = bar_.maximum() - bar_.minimum() + bar_.pageStep();
    if (bar_.maximum() <= bar_.minimum() || total <= 0) return;
    const qreal length = std::max<qreal>(height() * bar_.pageStep() / total, 12);
    const qreal top = (height() - length) * (bar_.value() - bar_.minimum()) /
                      qreal(bar_.maximum() - bar_.minimum());
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(0, top, width(), length), width() / 2.0,
                    artifactAlpha(theme_.currentTheme().textSecondary, 0.45));
  }

 private:
  ThemeManager& theme_;
  QScrollBar& bar_;
};

ArtifactsPopoverBody::ArtifactsPopoverBody(ThemeManager& theme, ArtifactRow::OpenURL openURL,
                                           ArtifactRow::Now now, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      openURL_(std::move(openURL)),
      now_(std::move(now)),
      title_(new QLabel(QStringLiteral("产出"))),
      badge_(new ArtifactCountBadge(theme)),
      spinner_(new SpinnerView(kArtifactSpinnerFrame * kArtifactSpinnerScale, QColor())),
      spinnerFrame_(new QWidget),
      closeButton_(KitSymbolButton::closeButton(18, 9, QStringLiteral("收起"),
                                                [&theme](KitSymbolButton::Look& look) {
                                                  look.face = theme.currentTheme().border;
                                                  look.face.setAlphaF(theme.isDarkMode() ? 0.35
                                                                                         : 0.45);
                                                  look.colour = theme.currentTheme().textSecondary;
                                                  look.lineWidth = 3;
                                                })),
      divider_(new ArtifactDivider(theme, this)),
      contentLayout_(new QVBoxLayout) {
  setFixedWidth(popWidth);
  setAttribute(Qt::WA_TranslucentBackground);

  auto* header = kitRow(nullptr, {12, 9, 12, 9}, 6);
  title_->setFont(appFont(12, QFont::DemiBold));
  header->addWidget(title_);
  header->addWidget(badge_);
  header->addStretch(1);
  header->addSpacing(4 - header->spacing());
  spinnerFrame_->setFixedSize(int(kArtifactSpinnerFrame), int(kArtifactSpinnerFrame));
  auto* spinnerLayout = new QHBoxLayout(spinnerFrame_);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  spinnerLayout->addWidget(spinner_, 0, Qt::AlignCenter);
  header->addWidget(spinnerFrame_);
  header->addWidget(closeButton_);
  connect(closeButton_, &QAbstractButton::clicked, this, [this] {
    if (onClose_) onClose_();
  });

  auto* root = kitColumn(this, {}, 0);
  root->setSizeConstraint(QLayout::SetFixedSize);
  root->addLayout(header);
  root->addWidget(divider_);
  contentLayout_->setContentsMargins(0, 0, 0, 0);
  root->addLayout(contentLayout_);

  connect(&theme_, &ThemeManager::themeChanged, this, &ArtifactsPopoverBody::applyTheme);
  rebuildContent();
  updateHeader();
  applyTheme();
}

qreal ArtifactsPopoverBody::fadeOpacity(int count, qreal rowHeight, qreal scrollOffset) {
  const qreal visible = visibleRowCap * rowHeight + peekHeight;
  return std::clamp((count * rowHeight - visible + scrollOffset) / fadeHeight, 0.0, 1.0);
}

void ArtifactsPopoverBody::setItems(const ArtifactItems& items) {
  if (items == items_) return;
  items_ = items;
  badge_->setCount(int(items_.size()));
  rebuildContent();
}

void ArtifactsPopoverBody::setLoading(bool loading) {
  if (loading_ == loading) return;
  loading_ = loading;
  updateHeader();
  // The empty state says whether the list is still being read.
  if (items_.isEmpty()) rebuildContent();
}

void ArtifactsPopoverBody::setOnClose(std::function<void()> onClose) {
  onClose_ = std::move(onClose);
  updateHeader();
}

bool ArtifactsPopoverBody::showsSpinner() const {
  return !spinnerFrame_->isHidden();
}

bool ArtifactsPopoverBody::showsCloseButton() const {
  return !closeButton_->isHidden();
}

QStringList ArtifactsPopoverBody::emptyStateTexts() const {
  QStringList texts;
  for (const QLabel* label : emptyLabels_)
    if (!label->text().isEmpty()) texts.append(label->text());
  return texts;
}

qreal ArtifactsPopoverBody::currentFadeOpacity() const {
  return fade_ ? static_cast<const ArtifactListFade*>(fade_)->opacity : 0;
}

void ArtifactsPopoverBody::updateHeader() {
  spinnerFrame_->setVisible(loading_);
  closeButton_->setVisible(!loading_ && bool(onClose_));
}

void ArtifactsPopoverBody::rebuildContent() {
  if (content_) {
    contentLayout_->removeWidget(content_);
    delete content_;
  }
  rows_.clear();
  emptyLabels_.clear();
  scrollArea_ = nullptr;
  fade_ = nullptr;
  indicator_ = nullptr;
  divider_->setVisible(!items_.isEmpty());
  content_ = items_.isEmpty() ? makeEmptyState() : makeList();
  contentLayout_->addWidget(content_);
  applyTheme();
}

QWidget* ArtifactsPopoverBody::makeList() {
  auto* list = new QWidget;
  auto* stack = kitColumn(list, {}, 0);
  for (const ArtifactItem& item : items_) {
    auto* row = new ArtifactRow(item, theme_, openURL_, now_, list);
    rows_.append(row);
    stack->addWidget(row);
  }
  if (const int measured = rows_.first()->sizeHint().height(); measured > 0) rowHeight_ = measured;

  auto* holder = new QWidget;
  auto* inset = new QVBoxLayout(holder);
  inset->setContentsMargins(kArtifactListInset, kArtifactListInset, kArtifactListInset,
                            kArtifactListInset);
  const int listWidth = popWidth - 2 * kArtifactListInset;
  if (items_.size() <= visibleRowCap) {
    list->setFixedWidth(listWidth);
    inset->addWidget(list);
    return holder;
  }

  scrollArea_ = new QScrollArea;
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The card draws its own thin indicator over the rows instead of a scroll bar beside them.
  scrollArea_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->setAutoFillBackground(false);
  scrollArea_->viewport()->setAutoFillBackground(false);
  scrollArea_->setWidget(list);
  // setWidget turns the content's own background on; the rows lie on the card's surface.
  list->setAutoFillBackground(false);
  scrollArea_->setFixedSize(listWidth, int(visibleRowCap * rowHeight_ + peekHeight));
  inset->addWidget(scrollArea_);

  auto* fade = new ArtifactListFade(theme_, scrollArea_->viewport());
  fade_ = fade;
  fade->setGeometry(0, scrollArea_->height() - fadeHeight, listWidth, fadeHeight);
  fade->raise();
  indicator_ = new ArtifactScrollIndicator(theme_, *scrollArea_->verticalScrollBar(),
                                           scrollArea_->viewport());
  indicator_->setGeometry(listWidth - 5, 2, 3, scrollArea_->height() - 4);
  indicator_->raise();
  connect(scrollArea_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &ArtifactsPopoverBody::updateFade);
  updateFade();
  return holder;
}

void ArtifactsPopoverBody::updateFade() {
  if (!scrollArea_ || !fade_) return;
  auto* fade = static_cast<ArtifactListFade*>(fade_);
  fade->opacity = fadeOpacity(int(items_.size()), rowHeight_,
                              -qreal(scrollArea_->verticalScrollBar()->value()));
  fade->update();
}

QWidget* ArtifactsPopoverBody::makeEmptyState() {
  auto* empty = new QWidget;
  empty->setFixedWidth(popWidth);
  auto* column = kitColumn(empty, {16, 6, 16, 20}, 6);
  auto* symbol = new QLabel;
  symbol->setAlignment(Qt::AlignCenter);
  symbol->setObjectName(QStringLiteral("artifactEmptySymbol"));
  auto* text = new QLabel(loading_ ? QStringLiteral("正在读取…") : QStringLiteral("还没有产出"));
  text->setFont(appFont(12));
  text->setAlignment(Qt::AlignCenter);
  column->addWidget(symbol);
  column->addWidget(text);
  emptyLabels_ = {text};
  if (!loading_) {
    auto* hint = new QLabel(QStringLiteral("建成的文档、表格会出现在这里"));
    hint->setFont(appFont(11));
    hint->setAlignment(Qt::AlignCenter);
    hint->setWordWrap(true);
    column->addWidget(hint);
    emptyLabels_.append(hint);
  }
  return empty;
}

void ArtifactsPopoverBody::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  kitSetTextColour(title_, theme.text);
  spinner_->setColor(theme.textSecondary);
  if (!emptyLabels_.isEmpty()) {
    kitSetTextColour(emptyLabels_.first(), theme.textSecondary);
    if (emptyLabels_.size() > 1)
      kitSetTextColour(emptyLabels_.at(1), artifactAlpha(theme.textSecondary, 0.8));
    if (auto* symbol = content_->findChild<QLabel*>(QStringLiteral("artifactEmptySymbol")))
      symbol->setPixmap(Icons::pixmap(QStringLiteral("doc.text"),
                                      artifactAlpha(theme.textSecondary, 0.45), 20,
                                      devicePixelRatioF()));
  }
  update();
}

void ArtifactsPopoverBody::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = theme_.currentTheme();
  const bool dark = theme_.isDarkMode();
  const QRectF card = QRectF(rect());
  QPainterPath shape;
  shape.addRoundedRect(card, cornerRadius, cornerRadius);
  painter.fillPath(shape, theme.surfaceBackground);

  QLinearGradient sheen(card.topLeft(), card.bottomLeft());
  const SemanticColors& glass = SemanticColors::forDarkMode(dark);
  sheen.setColorAt(0, glass.popoverSheen);
  sheen.setColorAt(1, withOpacity(glass.popoverSheen, 0));
  painter.fillPath(shape, sheen);

  QLinearGradient rim(card.topLeft(), card.bottomLeft());
  rim.setColorAt(0, glass.popoverRimTop);
  rim.setColorAt(1, artifactAlpha(theme.border, dark ? 0.55 : 0.6));
  QPainterPath inner;
  inner.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius - 0.5, cornerRadius - 0.5);
  painter.setPen(QPen(QBrush(rim), 1));
  painter.drawPath(inner);
}
