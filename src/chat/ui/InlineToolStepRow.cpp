#include "chat/ui/InlineToolStepRow.h"

#include "chat/ui/ActivityTrackText.h"
#include "chat/ui/ChatCardColors.h"
#include "chat/ui/ChatRowContext.h"
#include "chat/ui/ElidedLabel.h"
#include "chat/ui/LiveDot.h"
#include "chat/ui/ShimmerText.h"
#include "chat/ui/SymbolGlyph.h"
#include "chat/ui/ToolStepText.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/KitRowButton.h"
#include "ui/KitText.h"
#include "ui/LeftClickAction.h"
#include "ui/RoundedFill.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

QFont stepBodyFont() {
  return appFont(15);
}

QLabel* stepTextLabel(const QString& text, const QFont& font, const QColor& color,
                      QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(font);
  label->setTextFormat(Qt::PlainText);
  kitSetTextColour(label, color);
  return label;
}

// The raw-data panel's rounded face.
class RawPanel : public QWidget {
 public:
  RawPanel(const QColor& fill, QWidget* parent) : QWidget(parent), fill_(fill) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 8, fill_);
  }

 private:
  QColor fill_;
};

}  // namespace

InlineToolStepRow::InlineToolStepRow(const ThinkingStep& step, const ChatRowContext& context,
                                     QWidget* parent)
    : QWidget(parent), step_(step), context_(context) {
  layout_ = kitColumn(this, {0, 1, 0, 1}, 8);

  header_ = new QWidget(this);
  header_->setMinimumHeight(22);
  onLeftClick(header_, [this] { toggleExpanded(); });
  auto* row = kitRow(header_, {}, 8);
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  liveDot_ = new LiveDot(colors.primary, header_);
  statusGlyph_ = new SymbolGlyph(QStringLiteral("checkmark.circle"), colors.semantic.textSecondary,
                                 12, 14, header_);
  chevron_ = new SymbolGlyph(QStringLiteral("chevron.down"), colors.semantic.textSecondary, 11, 14,
                             header_);
  shimmer_ = new ShimmerText({}, stepBodyFont(), colors.semantic.statusTextColor, colors.primary,
                             context_.appearance, context_.now, header_);
  title_ =
      new ElidedLabel({}, stepBodyFont(), colors.semantic.textSecondary, Qt::ElideMiddle, header_);
  time_ = stepTextLabel({}, stepBodyFont(), colors.semantic.textSecondary, header_);
  row->addWidget(liveDot_);
  row->addWidget(statusGlyph_);
  row->addWidget(chevron_);
  row->addWidget(shimmer_, 1);
  row->addWidget(title_, 1);
  row->addWidget(time_);
  row->addStretch(0);
  layout_->addWidget(header_);
  connect(&context_.theme, &ThemeManager::themeChanged, this, &InlineToolStepRow::refresh);
  refresh();
}

void InlineToolStepRow::setStep(const ThinkingStep& step) {
  step_ = step;
  refresh();
}

QString InlineToolStepRow::titleText() const {
  return ToolStepText::titleText(step_, context_.toolDisplay);
}

QString InlineToolStepRow::timeText() const {
  if (step_.status != StepStatus::running) {
    if (step_.durationSeconds) return ActivityTrackText::formatStepDuration(*step_.durationSeconds);
    return {};
  }
  if (step_.etaSeconds && *step_.etaSeconds >= 1)
    return ActivityTrackText::etaText(*step_.etaSeconds);
  return {};
}

bool InlineToolStepRow::showsChevron() const {
  return ToolStepText::canOpen(step_);
}

bool InlineToolStepRow::showsSummaryLine() const {
  if (expanded_ || step_.status != StepStatus::completed) return false;
  const std::optional<QString> summary = ToolStepText::resultSummary(step_);
  return summary && *summary != titleText();
}

QString InlineToolStepRow::statusSymbol() const {
  switch (step_.status) {
    case StepStatus::running:
      return QStringLiteral("live");
    case StepStatus::completed:
      // Ringed: a bare tick at this size beside the chevron read as a second chevron.
      return QStringLiteral("checkmark.circle");
    case StepStatus::failed:
      return QStringLiteral("exclamationmark.triangle.fill");
  }
  return {};
}

void InlineToolStepRow::toggleExpanded() {
  if (!ToolStepText::canOpen(step_)) return;
  expanded_ = !expanded_;
  if (!expanded_) showRaw_ = false;
  refresh();
}

void InlineToolStepRow::toggleRaw() {
  showRaw_ = !showRaw_;
  refresh();
}

void InlineToolStepRow::refresh() {
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const bool running = step_.status == StepStatus::running;
  liveDot_->setVisible(running);
  liveDot_->setColor(colors.primary);
  statusGlyph_->setVisible(!running);
  if (step_.status == StepStatus::completed)
    statusGlyph_->setSymbol(statusSymbol(), withOpacity(colors.semantic.textSecondary, 0.75));
  else
    statusGlyph_->setSymbol(QStringLiteral("exclamationmark.triangle.fill"), colors.orange);
  chevron_->setVisible(showsChevron());
  chevron_->setSymbol(QStringLiteral("chevron.down"), colors.semantic.textSecondary);
  chevron_->setRotation(expanded_ ? 180 : 0);

  shimmer_->setVisible(running);
  title_->setVisible(!running);
  shimmer_->setColors(colors.semantic.statusTextColor, colors.primary);
  if (running)
    shimmer_->setText(titleText());
  else
    title_->setText(titleText());
  title_->setColor(colors.semantic.textSecondary);

  const QString time = timeText();
  time_->setText(time);
  time_->setVisible(!time.isEmpty());
  kitSetTextColour(time_, running ? withOpacity(colors.semantic.textSecondary, 0.7)
                                  : colors.semantic.textSecondary);
  rebuildBody();
}

void InlineToolStepRow::rebuildBody() {
  // The body may hold the button whose click is being handled: it goes after the click.
  kitRetireWidget(layout_, body_);
  body_ = nullptr;
  const ChatCardColors colors = ChatCardColors::of(context_.theme);
  const QColor grey = colors.semantic.textSecondary;
  const QFont font = stepBodyFont();

  if (showsSummaryLine()) {
    body_ = new QWidget(this);
    auto* line = kitRow(body_, {22, 0, 0, 0}, 4);
    line->addWidget(stepTextLabel(QStringLiteral("└"), font, withOpacity(grey, 0.5), body_), 0,
                    Qt::AlignTop);
    const QString summary = *ToolStepText::resultSummary(step_);
    line->addWidget(new ElidedLabel(summary.section(u'\n', 0, 0), font, withOpacity(grey, 0.75),
                                    Qt::ElideRight, body_),
                    1);
    layout_->addWidget(body_);
    return;
  }
  if (!expanded_) return;

  body_ = new QWidget(this);
  auto* detail = kitColumn(body_, {22, 0, 0, 0}, 8);

  const QList<QPair<QString, QString>> rows =
      ToolStepText::parameterRows(step_, context_.toolDisplay);
  if (!rows.isEmpty()) {
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < rows.size(); ++i) {
      QLabel* label = stepTextLabel(rows[i].first, font, grey, body_);
      label->setFixedWidth(64);
      QLabel* value = stepTextLabel(rows[i].second, font, colors.text, body_);
      value->setWordWrap(true);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      grid->addWidget(label, i, 0, Qt::AlignTop | Qt::AlignLeft);
      grid->addWidget(value, i, 1, Qt::AlignTop);
    }
    grid->setColumnStretch(1, 1);
    detail->addLayout(grid);
  }
  if (step_.status != StepStatus::failed) {
    if (const std::optional<QString> summary = ToolStepText::resultSummary(step_)) {
      QLabel* gist = stepTextLabel(*summary, font, colors.text, body_);
      gist->setWordWrap(true);
      gist->setTextInteractionFlags(Qt::TextSelectableByMouse);
      detail->addWidget(gist);
    }
  }
  if (ToolStepText::hasRawData(step_)) {
    auto* button = new KitRowButton(body_);
    button->setObjectName(QStringLiteral("rawToggle"));
    button->row()->addWidget(
        new SymbolGlyph(showRaw_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
                        grey, 11, 12, button));
    button->row()->addWidget(
        stepTextLabel(showRaw_ ? QStringLiteral("收起原始数据") : QStringLiteral("查看原始数据"),
                      font, grey, button));
    connect(button, &KitRowButton::clicked, this, &InlineToolStepRow::toggleRaw);
    detail->addWidget(button, 0, Qt::AlignLeft);
    if (showRaw_) {
      auto* panel = new RawPanel(withOpacity(colors.text, 0.05), body_);
      panel->setObjectName(QStringLiteral("rawPanel"));
      auto* inner = kitColumn(panel, {8, 8, 8, 8}, 4);
      inner->addWidget(
          stepTextLabel(QStringLiteral("原始数据"), appFont(12, QFont::DemiBold), grey, panel));
      auto* scroll = kitScrollArea(panel);
      scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      scroll->setMaximumHeight(200);
      scroll->viewport()->setAutoFillBackground(false);
      QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
      mono.setPixelSize(10);
      QLabel* raw = stepTextLabel(ToolStepText::rawText(step_), mono, grey, scroll);
      raw->setObjectName(QStringLiteral("rawText"));
      raw->setWordWrap(true);
      raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
      raw->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      scroll->setWidget(raw);
      inner->addWidget(scroll);
      detail->addWidget(panel);
    }
  }
  layout_->addWidget(body_);
}
