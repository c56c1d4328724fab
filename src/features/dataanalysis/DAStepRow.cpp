#include "features/dataanalysis/DAStepRow.h"
#include "features/dataanalysis/DAViewKit.h"

#include "ui/AppFont.h"
#include "ui/DataAnalysisColors.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitText.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kIndent = 24;

struct Kind {
  const char* icon;
  const char* title;  // none: the name itself
};

const QHash<QString, Kind>& kinds() {
  static const QHash<QString, Kind> table{
      {QStringLiteral("确认角色"), {"person.circle", nullptr}},
      {QStringLiteral("意图解析"), {"text.magnifyingglass", nullptr}},
      {QStringLiteral("规划查询步骤"), {"list.bullet.clipboard", nullptr}},
      {QStringLiteral("执行查询"), {"cylinder", nullptr}},
      {QStringLiteral("数据校验"), {"checkmark.shield", nullptr}},
      {QStringLiteral("生成结论"), {"doc.text", nullptr}},
      {QStringLiteral("sql_gen"), {"chevron.left.forwardslash.chevron.right", "生成 SQL"}},
      {QStringLiteral("sql_exec"), {"cylinder", "执行查询"}},
      {QStringLiteral("analysis"), {"doc.text.magnifyingglass", "分析结果"}},
      {QStringLiteral("done"), {"checkmark.circle.fill", "完成"}},
      {QStringLiteral("error"), {"xmark.circle.fill", "出错"}},
      {QStringLiteral("stopped"), {"stop.circle", "已停止"}},
  };
  return table;
}

QLabel* selectableText(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setContentsMargins(kIndent, 0, 0, 8);
  return label;
}

}  // namespace

DAStepRow::DAStepRow(const DAStep& step, QWidget* parent)
    : QWidget(parent),
      step_(step),
      icon_(new QLabel(this)),
      title_(new QLabel(this)),
      fold_(new KitSymbolButton(this)),
      detail_(selectableText(this)),
      summary_(selectableText(this)) {
  auto* column = kitColumn(this, {0, 0, 0, 1}, 0);
  auto* header = kitRow(nullptr, {0, 8, 0, 8}, 8);
  icon_->setFixedSize(16, 16);
  icon_->setAlignment(Qt::AlignCenter);
  title_->setFont(appFont(12, QFont::Medium));
  header->addWidget(icon_);
  header->addWidget(title_);
  header->addStretch();
  header->addWidget(fold_);
  column->addLayout(header);
  QFont mono = appFixedWidthFont(11);
  detail_->setFont(mono);
  summary_->setFont(appFont(12));
  column->addWidget(detail_);
  column->addWidget(summary_);
  fold_->setToolTip(QStringLiteral("展开或收起详情"));
  fold_->setAccessibleName(QStringLiteral("展开或收起详情"));
  connect(fold_, &QAbstractButton::clicked, this, &DAStepRow::toggle);
  DataAnalysisColors::followTheme(this, [this] { refresh(); });
  refresh();
}

QString DAStepRow::stepIcon(const QString& name) {
  const auto found = kinds().constFind(name);
  return found == kinds().cend() ? QStringLiteral("circle") : QString::fromLatin1(found->icon);
}

QString DAStepRow::stepTitle(const QString& name) {
  const auto found = kinds().constFind(name);
  if (found != kinds().cend() && found->title) return QString::fromUtf8(found->title);
  return name.isEmpty() ? QStringLiteral("处理中") : name;
}

DAStepRow::Tone DAStepRow::stepTone(const QString& status, const QString& name) {
  const auto either = [&](const char* word) {
    return name == QLatin1String(word) || status == QLatin1String(word);
  };
  if (either("error")) return Tone::red;
  if (either("done")) return Tone::green;
  if (status == QLatin1String("running")) return Tone::orange;
  if (status == QLatin1String("warn")) return Tone::yellow;
  return Tone::secondary;
}

QColor DAStepRow::toneColour(Tone tone, const DataAnalysisColors& colours) {
  switch (tone) {
    case Tone::red:
      return colours.red;
    case Tone::green:
      return colours.green;
    case Tone::orange:
      return colours.orange;
    case Tone::yellow:
      return colours.yellow;
    case Tone::secondary:
      break;
  }
  return colours.secondary;
}

void DAStepRow::setStep(const DAStep& step) {
  if (step == step_) return;
  step_ = step;
  refresh();
}

void DAStepRow::toggle() {
  isExpanded_ = !isExpanded_;
  refresh();
}

bool DAStepRow::hasFoldButton() const {
  return !step_.content.isEmpty() && step_.name != QLatin1String("done") &&
         step_.name != QLatin1String("error") && step_.name != QLatin1String("stopped");
}

QString DAStepRow::shownTitle() const {
  // A step the analysis left running when it was given up says where it stopped.
  if (step_.status == QLatin1String("stopped") && step_.name != QLatin1String("stopped"))
    return stepTitle(step_.name) + QStringLiteral(" · 已停止");
  return stepTitle(step_.name);
}

bool DAStepRow::detailShown() const {
  return isExpanded_ && !step_.content.isEmpty();
}

void DAStepRow::refresh() {
  const DataAnalysisColors colours = DAViewKit::colours();
  const QColor tone = toneColour(shownTone(), colours);
  icon_->setPixmap(Icons::pixmap(shownIcon(), tone, 12, devicePixelRatioF()));
  title_->setText(shownTitle());
  kitSetTextColour(title_, tone);
  fold_->setVisible(hasFoldButton());
  fold_->setLook(KitSymbolButton::Look{
      .symbol = isExpanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
      .symbolSize = 10,
      .colour = colours.secondary,
      .height = 16,
      .minWidth = 16});
  detail_->setText(step_.content);
  detail_->setVisible(detailShown());
  kitSetTextColour(detail_, colours.secondary);
  summary_->setText(step_.summary);
  summary_->setVisible(!step_.summary.isEmpty());
  kitSetTextColour(summary_, colours.text);
  update();
}

void DAStepRow::paintEvent(QPaintEvent*) {
  // The divider under the row, indented like the texts.
  QPainter painter(this);
  painter.fillRect(QRectF(kIndent, height() - 1, width() - kIndent, 1),
                   DAViewKit::colours().separator);
}
