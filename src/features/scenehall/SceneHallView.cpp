#include "features/scenehall/SceneHallView.h"

#include "features/scenehall/SceneCard.h"
#include "features/scenehall/SceneChip.h"
#include "features/scenehall/SceneChipsBar.h"
#include "features/scenehall/SceneDetailCard.h"
#include "features/scenehall/SceneHallModel.h"
#include "features/scenehall/SceneHallRules.h"
#include "features/scenehall/SceneSkillUse.h"
#include "ui/AppFont.h"
#include "ui/CentreLoadState.h"
#include "ui/FlowLayoutPublic.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitTextField.h"
#include "ui/ReduceMotionAnimation.h"
#include "ui/SceneHallColors.h"
#include "ui/SpinnerView.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <numeric>

namespace {

using Role = QColor SceneHallColors::*;

// A label in one of the hall's text colours, following the theme.
QLabel* hallLabel(const QString& text, const QFont& font, Role role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  const auto paint = [label, role] {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SceneHallColors::current().*role);
    label->setPalette(palette);
  };
  paint();
  SceneHallColors::followTheme(label, paint);
  return label;
}

// The dimmed page under the detail card; a click on it, not on the card, closes the card.
class DetailBackdrop : public QWidget {
 public:
  DetailBackdrop(std::function<void()> onClick, QWidget* parent)
      : QWidget(parent), onClick_(std::move(onClick)) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), SceneHallColors::current().backdrop);
  }
  void mousePressEvent(QMouseEvent* event) override {
    event->accept();
    if (onClick_) onClick_();
  }

 private:
  std::function<void()> onClick_;
};

}  // namespace

SceneHallView::SceneHallView(SceneHallModel& model, SceneSkillUse& use, SceneIconLoader* icons,
                             QWidget* parent)
    : QWidget(parent), model_(model), use_(use), icons_(icons) {
  setObjectName(QStringLiteral("SceneHallView"));
  auto* column = kitColumn(this, {}, 0);
  column->addWidget(makeHeader());
  auto* line = new QFrame(this);
  line->setFrameShape(QFrame::HLine);
  line->setFixedHeight(1);
  QPalette linePalette = line->palette();
  linePalette.setColor(QPalette::WindowText,
                       withOpacity(SceneHallColors::current().secondaryLabel, 0.15));
  line->setPalette(linePalette);
  column->addWidget(line);

  content_ = new QStackedWidget(this);
  auto* loadingPage = new QWidget(content_);
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  loadingLayout->addStretch();
  loadingLayout->addWidget(
      new SpinnerView(22, SceneHallColors::current().secondaryLabel, loadingPage), 0,
      Qt::AlignHCenter);
  loadingLayout->addStretch();
  content_->addWidget(loadingPage);

  listingScroll_ = kitScrollArea(content_);
  listingScroll_->viewport()->setAutoFillBackground(false);
  listing_ = new QWidget;
  listing_->setAutoFillBackground(false);
  listingLayout_ = kitColumn(listing_, {22, 22, 22, 22}, 22);
  listingScroll_->setWidget(listing_);
  listingScroll_->viewport()->installEventFilter(this);
  connect(listingScroll_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &SceneHallView::checkPaging);
  content_->addWidget(listingScroll_);
  content_->addWidget(makeEmptyState());
  column->addWidget(content_, 1);

  overlay_ = new DetailBackdrop([this] { model_.setDetail(std::nullopt); }, this);
  overlay_->hide();

  connect(&model_, &SceneHallModel::changed, this, &SceneHallView::modelChanged);
  connect(&model_, &SceneHallModel::detailChanged, this, &SceneHallView::showDetail);
  SceneHallColors::followTheme(this, [this] {
    shownChips_.clear();
    shownShape_.clear();
    modelChanged();
    update();
  });
  shownGeneration_ = model_.tenantGeneration();
  modelChanged();
}

void SceneHallView::setWindowControlsInset(int leading, int trailing) {
  if (titleRow_) titleRow_->setContentsMargins(leading, 0, trailing, 0);
}

QWidget* SceneHallView::makeHeader() {
  const SceneHallColors colours = SceneHallColors::current();
  auto* header = new QWidget(this);
  auto* column = kitColumn(header, {22, 16, 22, 12}, 12);
  auto* titleRow = new QHBoxLayout;
  titleRow_ = titleRow;
  titleRow->setSpacing(12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  titles->addWidget(hallLabel(QStringLiteral("场景馆"), appFont(19, QFont::Bold),
                              &SceneHallColors::label, header));
  titles->addWidget(hallLabel(QStringLiteral("挑一个场景，直接带进对话"), appFont(12),
                              &SceneHallColors::secondaryLabel, header));
  titleRow->addLayout(titles);
  titleRow->addSpacing(20);
  titleRow->addStretch();

  search_ = new KitTextField(QStringLiteral("搜索技能"), header);
  search_->setPlaceholderText(QStringLiteral("搜索技能，比如「周报」「请假」「合同对比」…"));
  search_->setClearButtonEnabled(true);
  search_->setMaximumWidth(420);
  search_->setMinimumWidth(260);
  search_->lineEdit()->addAction(
      Icons::icon(QStringLiteral("magnifyingglass"), colours.secondaryLabel, 13),
      QLineEdit::LeadingPosition);
  search_->setText(model_.search());
  connect(search_, &KitTextField::textChanged, this,
          [this](const QString& text) { model_.setSearch(text); });
  titleRow->addWidget(search_, 1);

  auto* refreshHolder = new QStackedWidget(header);
  refreshHolder->setFixedSize(34, 34);
  refresh_ = new KitSymbolButton(refreshHolder);
  refresh_->setAccessibleName(QStringLiteral("刷新技能列表"));
  refresh_->setLookSource([] {
    const SceneHallColors c = SceneHallColors::current();
    KitSymbolButton::Look look;
    look.symbol = QStringLiteral("arrow.clockwise");
    look.symbolSize = 13;
    look.colour = c.label;
    look.height = 34;
    look.minWidth = 34;
    look.face = withOpacity(c.secondaryLabel, 0.08);
    look.rim = withOpacity(c.secondaryLabel, 0.2);
    look.radius = 10;
    return look;
  });
  connect(refresh_, &QAbstractButton::clicked, &model_, &SceneHallModel::refresh);
  refreshSpinner_ = new SpinnerView(14, colours.secondaryLabel, refreshHolder);
  auto* spinnerFace = new QWidget(refreshHolder);
  auto* spinnerLayout = new QHBoxLayout(spinnerFace);
  spinnerLayout->setContentsMargins(0, 0, 0, 0);
  spinnerLayout->addWidget(refreshSpinner_, 0, Qt::AlignCenter);
  refreshHolder->addWidget(refresh_);
  refreshHolder->addWidget(spinnerFace);
  connect(&model_, &SceneHallModel::changed, refreshHolder, [this, refreshHolder] {
    refreshHolder->setCurrentIndex(model_.refreshing() ? 1 : 0);
    refresh_->setEnabled(!model_.refreshing());
    refreshHolder->setToolTip(SceneHallRules::refreshHelp(model_.lastLoadedAt()));
    refresh_->setToolTip(refreshHolder->toolTip());
  });
  titleRow->addWidget(refreshHolder);
  column->addLayout(titleRow);

  chips_ = new SceneChipsBar(header);
  column->addWidget(chips_);
  return header;
}

QWidget* SceneHallView::makeEmptyState() {
  auto* page = new QWidget(content_);
  auto* column = new QVBoxLayout(page);
  column->setSpacing(10);
  column->addStretch();
  emptySymbol_ = new QLabel(page);
  emptySymbol_->setAlignment(Qt::AlignCenter);
  column->addWidget(emptySymbol_, 0, Qt::AlignHCenter);
  emptyText_ = hallLabel({}, appFont(13), &SceneHallColors::secondaryLabel, page);
  emptyText_->setAlignment(Qt::AlignCenter);
  column->addWidget(emptyText_, 0, Qt::AlignHCenter);
  retry_ = new KitButton(QStringLiteral("重试"), KitButton::Kind::text, page);
  connect(retry_, &QAbstractButton::clicked, &model_, &SceneHallModel::reloadFirstPage);
  column->addWidget(retry_, 0, Qt::AlignHCenter);
  column->addStretch();
  return page;
}

int SceneHallView::columnWidth(int width) {
  const int columns = std::max(1, (width + gridSpacing) / (minColumnWidth + gridSpacing));
  return std::min(maxColumnWidth, (width - gridSpacing * (columns - 1)) / columns);
}

void SceneHallView::modelChanged() {
  if (model_.tenantGeneration() != shownGeneration_) {
    shownGeneration_ = model_.tenantGeneration();
    // A new tenant's hall loads its first page while it is on screen.
    if (isVisible()) model_.reloadFirstPage();
  }
  if (search_->text() != model_.search()) search_->setText(model_.search());
  rebuildChips();

  const bool hasItems = !model_.items().isEmpty();
  reportCentreLoadState(*this, model_.loading() && !hasItems ? CentreLoadState::loading
                               : hasItems                    ? CentreLoadState::loaded
                               : model_.loadFailed()         ? CentreLoadState::failed
                                                             : CentreLoadState::empty);
  if (model_.loading() && !hasItems) {
    content_->setCurrentIndex(0);
  } else if (hasItems) {
    content_->setCurrentIndex(1);
    rebuildListing();
  } else {
    const SceneHallColors colours = SceneHallColors::current();
    emptySymbol_->setPixmap(Icons::pixmap(
        model_.loadFailed() ? QStringLiteral("wifi.slash") : QStringLiteral("square.grid.2x2"),
        withOpacity(colours.secondaryLabel, 0.4), 34, devicePixelRatioF(), 1.5));
    emptyText_->setText(model_.loadFailed() ? QStringLiteral("加载失败")
                        : !model_.search().isEmpty() ? QStringLiteral("没有匹配的技能，换个词试试")
                                                     : QStringLiteral("暂无可用场景"));
    retry_->setVisible(model_.loadFailed());
    content_->setCurrentIndex(2);
    shownIds_.clear();
  }
  if (moreSpinner_) moreSpinner_->setVisible(model_.loading() && hasItems);
}

void SceneHallView::rebuildChips() {
  QString signature = model_.selected();
  for (const SceneHallCategory& category : model_.categories())
    signature += u'|' + category.key + u':' + category.label + u':' +
                 QString::number(category.count) + u':' + category.color.value_or(QString());
  if (signature == shownChips_) return;
  shownChips_ = signature;
  QList<std::pair<QString, QWidget*>> chips;
  QSet<QString> keys;
  const auto add = [&](const QString& key, const QString& label, qint64 count,
                       std::optional<QColor> dot) {
    // One chip per key, from its first entry.
    if (keys.contains(key)) return;
    keys.insert(key);
    auto* chip = new SceneChip(label, count, dot, model_.selected() == key);
    connect(chip, &QAbstractButton::clicked, &model_, [this, key] { model_.selectCategory(key); });
    chips.append({key, chip});
  };
  add(QStringLiteral("all"), QStringLiteral("全部"), model_.allCategoriesCount(), std::nullopt);
  const bool dark = SceneHallColors::isDarkMode();
  for (const SceneHallCategory& category : model_.categories())
    add(category.key, category.label, category.count,
        SceneHallColors::categoryColor(category.key, category.color, dark));
  chips_->setChips(chips, model_.selected());
}

QWidget* SceneHallView::makeSection(const QString& title, const QString& caption,
                                    QList<int> itemIndexes, bool paging) {
  auto* section = new QWidget(listing_);
  auto* column = kitColumn(section, {}, 13);
  auto* headRow = new QHBoxLayout;
  headRow->setSpacing(9);
  headRow->addWidget(
      hallLabel(title, appFont(15, QFont::DemiBold), &SceneHallColors::label, section), 0,
      Qt::AlignBaseline);
  QLabel* captionLabel = hallLabel(caption, appFont(12), &SceneHallColors::secondaryLabel, section);
  captions_.append(captionLabel);
  headRow->addWidget(captionLabel, 0, Qt::AlignBaseline);
  headRow->addStretch();
  column->addLayout(headRow);
  auto* grid = new QWidget(section);
  new FlowLayoutPublic(grid, gridSpacing);
  grids_.append(grid);
  if (paging) pagingGrid_ = grid;
  for (const int index : itemIndexes) {
    const SceneHallItem& item = model_.items().at(index);
    addCard(item, grid);
  }
  column->addWidget(grid);
  return section;
}

void SceneHallView::rebuildListing() {
  QStringList ids;
  for (const SceneHallItem& item : model_.items()) ids.append(item.id);
  const bool groups = model_.showsExpertGroups();
  const QString shape = (groups ? QStringLiteral("groups|") : QStringLiteral("flat|")) +
                        model_.sectionTitle() + u'|' + shownChips_;
  // Later pages only add cards at the end of the one grid that pages.
  if (!groups && shape == shownShape_ && pagingGrid_ && ids.size() > shownIds_.size() &&
      ids.mid(0, shownIds_.size()) == shownIds_) {
    appendCards();
    shownIds_ = ids;
  } else if (ids != shownIds_ || shape != shownShape_) {
    shownIds_ = ids;
    shownShape_ = shape;
    while (QLayoutItem* child = listingLayout_->takeAt(0)) {
      if (QWidget* widget = child->widget()) widget->deleteLater();
      delete child;
    }
    cards_.clear();
    grids_.clear();
    captions_.clear();
    pagingGrid_ = nullptr;
    if (groups) {
      QHash<QString, QList<int>> indexes;
      for (int i = 0; i < model_.items().size(); ++i) {
        const SceneHallItem& item = model_.items().at(i);
        if (item.isExpert)
          indexes[item.expert.isEmpty() ? QStringLiteral("专家") : item.expert].append(i);
      }
      for (const SceneHallModel::ExpertGroup& group : model_.expertGroups()) {
        listingLayout_->addWidget(
            makeSection(group.name, QString::number(group.items.size()) + QStringLiteral(" 个技能"),
                        indexes.value(group.name), false));
      }
    } else {
      QList<int> all(model_.items().size());
      std::iota(all.begin(), all.end(), 0);
      listingLayout_->addWidget(
          makeSection(model_.sectionTitle(), model_.countCaption(), all, true));
    }
    moreSpinner_ = new QWidget(listing_);
    auto* spinnerRow = new QHBoxLayout(moreSpinner_);
    spinnerRow->addStretch();
    spinnerRow->addWidget(
        new SpinnerView(14, SceneHallColors::current().secondaryLabel, moreSpinner_));
    spinnerRow->addStretch();
    listingLayout_->addWidget(moreSpinner_);
    listingLayout_->addStretch();
    listingScroll_->verticalScrollBar()->setValue(0);
    if (model_.search() != listedSearch_) easeListingIn();
    listedSearch_ = model_.search();
  }
  if (!groups && !captions_.isEmpty()) captions_.constFirst()->setText(model_.countCaption());
  sizeCards();
  // After the next layout: the scroll range the paging check reads follows the resized cards.
  QTimer::singleShot(0, this, &SceneHallView::checkPaging);
}

void SceneHallView::easeListingIn() {
  if (!listingEase_) {
    listingFade_ = new QGraphicsOpacityEffect(listing_);
    listing_->setGraphicsEffect(listingFade_);
    listingEase_ = new QVariantAnimation(this);
    listingEase_->setDuration(listingFadeMSecs);
    listingEase_->setEasingCurve(QEasingCurve::InOutQuad);
    listingEase_->setStartValue(0.0);
    listingEase_->setEndValue(1.0);
    connect(listingEase_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { listingFade_->setOpacity(value.toReal()); });
    // At rest the listing draws without the effect's off-screen pass.
    connect(listingEase_, &QAbstractAnimation::finished, this,
            [this] { listingFade_->setEnabled(false); });
  }
  listingEase_->stop();
  listingFade_->setOpacity(0);
  listingFade_->setEnabled(true);
  ReduceMotionAnimation::start(listingEase_);
}

qreal SceneHallView::listingOpacity() const {
  return listingFade_ && listingFade_->isEnabled() ? listingFade_->opacity() : 1.0;
}

void SceneHallView::addCard(const SceneHallItem& item, QWidget* grid) {
  auto* card = new SceneCard(
      item, model_.categories(), icons_, [this, item] { use_.useFromCard(item); },
      [this, item] { model_.openDetail(item); }, grid);
  grid->layout()->addWidget(card);
  cards_.append(card);
}

void SceneHallView::appendCards() {
  for (int i = int(shownIds_.size()); i < model_.items().size(); ++i) {
    const SceneHallItem& item = model_.items().at(i);
    addCard(item, pagingGrid_);
  }
}

void SceneHallView::sizeCards() {
  const int width = columnWidth(listingScroll_->viewport()->width() - 44);
  for (SceneCard* card : cards_) card->setFixedWidth(width);
  for (QWidget* grid : grids_) grid->updateGeometry();
}

void SceneHallView::checkPaging() {
  if (cards_.isEmpty() || !pagingGrid_ || content_->currentIndex() != 1) return;
  SceneCard* last = cards_.constLast();
  if (last->parentWidget() != pagingGrid_) return;
  const QRect inViewport(last->mapTo(listingScroll_->viewport(), QPoint(0, 0)), last->size());
  if (inViewport.intersects(listingScroll_->viewport()->rect()))
    model_.loadMoreIfLast(last->item().id);
}

void SceneHallView::showDetail() {
  if (detail_) {
    detail_->hide();
    detail_->deleteLater();
    detail_ = nullptr;
  }
  if (!model_.detail()) {
    overlay_->hide();
    return;
  }
  const SceneHallItem item = *model_.detail();
  SceneDetailCard::Actions actions{
      [this, item] { use_.useScene(item, false, std::nullopt); },
      [this, item] { use_.useScene(item, true, std::nullopt); },
      [this, item](const QString& example) { use_.useScene(item, false, example); },
      [this] { model_.setDetail(std::nullopt); }};
  detail_ =
      new SceneDetailCard(item, model_.categories(), SceneHallRules::detailBodyLimit(height()),
                          icons_, std::move(actions), overlay_);
  auto* shadow = new QGraphicsDropShadowEffect(detail_);
  shadow->setColor(SceneHallColors::current().shadow);
  shadow->setBlurRadius(30);
  shadow->setOffset(0, 10);
  detail_->setGraphicsEffect(shadow);
  overlay_->setGeometry(rect());
  overlay_->show();
  overlay_->raise();
  detail_->show();
  detail_->move((width() - detail_->width()) / 2, (height() - detail_->height()) / 2);
}

QStringList SceneHallView::shownTexts() const {
  QStringList texts;
  const QWidget* page = content_->currentWidget();
  for (const QLabel* label : page->findChildren<QLabel*>())
    if (label->isVisibleTo(page) && !label->text().isEmpty()) texts.append(label->text());
  return texts;
}

void SceneHallView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_.handleAppear();
}

void SceneHallView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  overlay_->setGeometry(rect());
  if (detail_) {
    detail_->setMaxBodyHeight(SceneHallRules::detailBodyLimit(height()));
    detail_->move((width() - detail_->width()) / 2, (height() - detail_->height()) / 2);
  }
}

void SceneHallView::paintEvent(QPaintEvent*) {
  QPainter(this).fillRect(rect(), SceneHallColors::current().windowBackground);
}

bool SceneHallView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == listingScroll_->viewport() && event->type() == QEvent::Resize) {
    sizeCards();
    QTimer::singleShot(0, this, &SceneHallView::checkPaging);
  }
  return QWidget::eventFilter(watched, event);
}
