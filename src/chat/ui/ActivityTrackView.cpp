#include "chat/ui/ActivityTrackView.h"

#include "chat/ui/ActivityTrackText.h"
#include "chat/ui/BatchStopButton.h"
#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/InlineToolStepRow.h"
#include "chat/ui/LiveDot.h"
#include "chat/ui/ShimmerText.h"
#include "chat/ui/SymbolGlyph.h"
#include "chat/ui/ThinkingDisclosure.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/LeftClickAction.h"
#include "ui/RevealOnAppear.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The opened list: rows indented by 12 points beside a thin line along its leading edge.
class TrackListFrame : public QWidget {
 public:
  TrackListFrame(const QColor& line, QWidget* parent) : QWidget(parent), line_(line) {}
  void setLineColor(const QColor& line) {
    line_ = line;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(QRectF(0, 0, 1, height()), line_);
  }

 private:
  QColor line_;
};

}  // namespace

ActivityTrackView::ActivityTrackView(const QList<ContentBlock>& blocks, bool isLive,
                                     bool keepExpanded, std::optional<QDateTime> turnStartedAt,
                                     std::optional<QString> sessionId,
                                     const ChatRowContext& context, QWidget* parent)
    : QWidget(parent),
      blocks_(blocks),
      isLive_(isLive),
      keepExpanded_(keepExpanded),
      turnStartedAt_(std::move(turnStartedAt)),
      sessionId_(std::move(sessionId)),
      context_(context),
      expanded_(keepExpanded),
      elapsedTimer_(new QTimer(this)) {
  layout_ = kitColumn(this, {2, 2, 0, 2}, 8);

  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  header_ = new QWidget(this);
  header_->setMinimumHeight(22);
  onLeftClick(header_, [this] { toggleExpanded(); });
  auto* row = kitRow(header_, {}, 8);
  liveDot_ = new LiveDot(colors.primary, header_);
  statusGlyph_ = new SymbolGlyph(QStringLiteral("checkmark.circle"), colors.semantic.textSecondary,
                                 14, 14, header_);
  chevron_ = new SymbolGlyph(QStringLiteral("chevron.down"), colors.semantic.textSecondary, 11, 14,
                             header_);
  shimmer_ = new ShimmerText({}, appFont(15), colors.semantic.statusTextColor, colors.primary,
                             context_.appearance, context_.now, header_);
  summary_ =
      new ElidedLabel({}, appFont(15), colors.semantic.textSecondary, Qt::ElideMiddle, header_);
  elapsed_ = new QLabel(header_);
  elapsed_->setFont(appFixedWidthFont(15));
  count_ = new QLabel(header_);
  count_->setFont(appFont(15));
  row->addWidget(liveDot_);
  row->addWidget(statusGlyph_);
  row->addWidget(chevron_);
  row->addWidget(shimmer_, 1);
  row->addWidget(summary_, 1);
  row->addWidget(elapsed_);
  row->addWidget(count_);
  row->addStretch(0);
  layout_->addWidget(header_);

  elapsedTimer_->setInterval(1000);
  connect(elapsedTimer_, &QTimer::timeout, this, &ActivityTrackView::refreshElapsed);
  connect(&context_.theme, &ThemeManager::themeChanged, this, &ActivityTrackView::refresh);
  refresh();
}

void ActivityTrackView::setInputs(const QList<ContentBlock>& blocks, bool isLive) {
  const bool liveChanged = isLive != isLive_;
  blocks_ = blocks;
  isLive_ = isLive;
  // The list closes by itself when the turn ends, unless it is kept open.
  if (liveChanged && !isLive_ && !keepExpanded_ && expanded_) expanded_ = false;
  refresh();
}

void ActivityTrackView::toggleExpanded() {
  if (blocks_.isEmpty()) return;
  expanded_ = !expanded_;
  refresh();
}

BatchStopButton* ActivityTrackView::batchStopButton() const {
  return stopButton_;
}

QString ActivityTrackView::headerText() const {
  return isLive_ ? ActivityTrackText::liveStatusLine(blocks_, context_.toolDisplay)
                 : ActivityTrackText::summaryText(blocks_, context_.toolDisplay);
}

QString ActivityTrackView::elapsedText() const {
  if (!isLive_) return {};
  const std::optional<QDateTime> started = ActivityTrackText::startedAt(blocks_, turnStartedAt_);
  if (!started) return {};
  return ActivityTrackText::liveElapsedText(*started, context_.now());
}

QString ActivityTrackView::countText() const {
  const int completed = ActivityTrackText::completedCount(ActivityTrackText::toolSteps(blocks_));
  if (!isLive_ || completed < 1) return {};
  return QStringLiteral("· 已 %1 步").arg(completed);
}

QString ActivityTrackView::statusSymbol() const {
  if (isLive_) return QStringLiteral("live");
  return ActivityTrackText::failedCount(ActivityTrackText::toolSteps(blocks_)) == 0
             ? QStringLiteral("checkmark.circle")
             : QStringLiteral("exclamationmark.triangle.fill");
}

bool ActivityTrackView::showsOnlyItsStep() const {
  // A finished run of one thinking text or one tool step has nothing to sum up: the header
  // would repeat that step's own fold, so the step stands alone.
  return !isLive_ && blocks_.size() == 1;
}

bool ActivityTrackView::showsChevron() const {
  return !blocks_.isEmpty();
}

QStringList ActivityTrackView::liveListLabels() const {
  QStringList labels;
  if (!isLive_ || expanded_) return labels;
  for (const ThinkingStep& step :
       ActivityTrackText::recentFinishedSteps(ActivityTrackText::toolSteps(blocks_)))
    labels.append(ActivityTrackText::stepLabel(step, context_.toolDisplay));
  return labels;
}

void ActivityTrackView::refreshElapsed() {
  const QString text = elapsedText();
  elapsed_->setText(text);
  elapsed_->setVisible(!text.isEmpty());
}

void ActivityTrackView::refresh() {
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  liveDot_->setVisible(isLive_);
  liveDot_->setColor(colors.primary);
  statusGlyph_->setVisible(!isLive_);
  if (statusSymbol() == QStringLiteral("checkmark.circle"))
    statusGlyph_->setSymbol(statusSymbol(), withOpacity(grey, 0.8));
  else
    statusGlyph_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), colors.orange);
  chevron_->setVisible(showsChevron());
  chevron_->setSymbol(QStringLiteral("chevron.down"), grey);
  chevron_->setRotation(expanded_ ? 180 : 0);

  shimmer_->setVisible(isLive_);
  summary_->setVisible(!isLive_);
  shimmer_->setColors(colors.semantic.statusTextColor, colors.primary);
  summary_->setColor(grey);
  if (isLive_)
    shimmer_->setText(headerText());
  else
    summary_->setText(headerText());

  kitSetTextColour(elapsed_, grey);
  refreshElapsed();
  if (isLive_ && !elapsed_->text().isEmpty()) {
    if (!elapsedTimer_->isActive()) elapsedTimer_->start();
  } else {
    elapsedTimer_->stop();
  }
  const QString count = countText();
  count_->setText(count);
  count_->setVisible(!count.isEmpty());
  kitSetTextColour(count_, withOpacity(grey, 0.8));

  // The stop button belongs to one running batch step; a later one starts idle again.
  const std::optional<ThinkingStep> current =
      ActivityTrackText::currentStep(ActivityTrackText::toolSteps(blocks_));
  const bool wantStop = isLive_ && current && current->toolName == QStringLiteral("batch_skill");
  if (!wantStop || (stopButton_ && stopStepId_ != current->id)) {
    delete stopButton_;
    stopStepId_.clear();
  }
  if (wantStop && !stopButton_) {
    stopButton_ = new BatchStopButton(sessionId_, context_, header_);
    stopStepId_ = current->id;
    static_cast<QHBoxLayout*>(header_->layout())->addWidget(stopButton_);
  }

  header_->setVisible(!showsOnlyItsStep());
  rebuildLiveList();
  refreshExpandedList();
}

void ActivityTrackView::rebuildLiveList() {
  const bool show = isLive_ && !expanded_;
  const QList<ThinkingStep> recent =
      show ? ActivityTrackText::recentFinishedSteps(ActivityTrackText::toolSteps(blocks_))
           : QList<ThinkingStep>();
  QStringList ids;
  for (const ThinkingStep& step : recent) ids.append(step.id + step.displaySummary.value_or(""));
  if (ids == liveListIds_ && (liveList_ != nullptr) == !recent.isEmpty()) return;
  liveListIds_ = ids;
  delete liveList_;
  liveList_ = nullptr;
  if (recent.isEmpty()) return;
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  liveList_ = new QWidget(this);
  auto* list = kitColumn(liveList_, {22, 0, 0, 0}, 2);
  for (const ThinkingStep& step : recent) {
    auto* line = new QWidget(liveList_);
    auto* row = kitRow(line, {}, 4);
    auto* corner = new QLabel(QStringLiteral("└"), line);
    corner->setFont(appFont(15));
    kitSetTextColour(corner, withOpacity(grey, 0.5));
    row->addWidget(corner, 0, Qt::AlignTop);
    row->addWidget(new ElidedLabel(ActivityTrackText::stepLabel(step, context_.toolDisplay),
                                   appFont(15), withOpacity(grey, 0.75), Qt::ElideMiddle, line),
                   1);
    RevealOnAppear::install(line, true);
    list->addWidget(line);
  }
  layout_->insertWidget(1, liveList_);
}

void ActivityTrackView::refreshExpandedList() {
  const bool alone = showsOnlyItsStep();
  if (!expanded_ && !alone) {
    delete expandedList_;
    expandedList_ = nullptr;
    expandedLayout_ = nullptr;
    rows_.clear();
    return;
  }
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  if (!expandedList_) {
    auto* frame = new TrackListFrame(withOpacity(colors.semantic.textSecondary, 0.18), this);
    expandedList_ = frame;
    expandedLayout_ = new QVBoxLayout(expandedList_);
    expandedLayout_->setSpacing(4);
    layout_->addWidget(expandedList_);
  }
  expandedLayout_->setContentsMargins(alone ? 0 : 12, 0, 0, 0);
  static_cast<TrackListFrame*>(expandedList_)
      ->setLineColor(alone ? QColor(Qt::transparent)
                           : withOpacity(colors.semantic.textSecondary, 0.18));
  QHash<QString, QWidget*> kept;
  int index = 0;
  for (const ContentBlock& block : std::as_const(blocks_)) {
    QWidget* row = rows_.take(block.id);
    if (block.type == ContentBlockType::thinking) {
      const bool active = isLive_ && block.id == blocks_.constLast().id;
      if (auto* disclosure = qobject_cast<ThinkingDisclosure*>(row)) {
        disclosure->setInputs(block.text, active, keepExpanded_, !isLive_);
      } else {
        delete row;
        row = new ThinkingDisclosure(block.text, active, keepExpanded_, !isLive_, keepExpanded_,
                                     context_, expandedList_);
        RevealOnAppear::install(row, isLive_);
      }
    } else if (block.toolStep) {
      if (auto* step = qobject_cast<InlineToolStepRow*>(row)) {
        step->setStep(*block.toolStep);
      } else {
        delete row;
        row = new InlineToolStepRow(*block.toolStep, context_, expandedList_);
        RevealOnAppear::install(row, isLive_);
      }
    } else {
      delete row;
      continue;
    }
    expandedLayout_->insertWidget(index++, row);
    kept.insert(block.id, row);
  }
  qDeleteAll(rows_);
  rows_ = kept;
}
