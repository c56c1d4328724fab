#include "chat/ui/ActivityTrackText.h"

#include "chat/engine/ToolDisplay.h"
#include "core/TrimSpacesAndTabs.h"

#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

const QChar kEllipsis(0x2026);

// The last line that is not blank, trimmed of spaces and tabs.
std::optional<QString> trackLastNonBlankLine(const QString& text) {
  const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    const QString line = trimmedSpacesAndTabs(lines[i]);
    if (!line.isEmpty()) return line;
  }
  return std::nullopt;
}

QString trackValueText(const QJsonValue& value) {
  if (value.isString()) return value.toString();
  if (value.isBool()) return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
  if (value.isDouble())
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
  if (value.isNull()) return QStringLiteral("null");
  if (value.isArray())
    return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
  if (value.isObject())
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  return {};
}

}  // namespace

QString ActivityTrackText::formatStepDuration(double seconds) {
  if (seconds < 1) return QStringLiteral("<1s");
  if (seconds < 60) return QString::number(qint64(std::round(seconds))) + u's';
  const qint64 whole = qint64(seconds);
  const qint64 rest = whole % 60;
  QString out = QString::number(whole / 60) + u'm';
  if (rest != 0) out += QString::number(rest) + u's';
  return out;
}

QString ActivityTrackText::etaText(qint64 s) {
  if (s <= 44) return QStringLiteral("预计 半分钟左右");
  if (s <= 89) return QStringLiteral("预计 1 分钟左右");
  return QStringLiteral("预计 %1~%2 分钟").arg(s / 60).arg((s + 59) / 60 + 1);
}

std::optional<QString> ActivityTrackText::paramHint(const ThinkingStep& step,
                                                    const ToolLookup& lookup) {
  if (!step.toolInput || step.toolInput->isEmpty()) return std::nullopt;
  // QMap keeps its keys sorted, which is the order the hint is looked for in.
  const ToolDisplay display = lookup(step.toolName.value_or(QString()));
  for (auto it = display.paramLabels.cbegin(); it != display.paramLabels.cend(); ++it) {
    if (!step.toolInput->contains(it.key())) continue;
    const QString value = trackValueText(step.toolInput->value(it.key())).trimmed();
    if (value.isEmpty()) continue;
    if (value.size() > 20) return value.first(20) + kEllipsis;
    return value;
  }
  return std::nullopt;
}

QList<ThinkingStep> ActivityTrackText::toolSteps(const QList<ContentBlock>& blocks) {
  QList<ThinkingStep> out;
  for (const ContentBlock& block : blocks)
    if (block.toolStep) out.append(*block.toolStep);
  return out;
}

int ActivityTrackText::completedCount(const QList<ThinkingStep>& steps) {
  return int(std::count_if(steps.cbegin(), steps.cend(), [](const ThinkingStep& s) {
    return s.status == StepStatus::completed;
  }));
}

int ActivityTrackText::failedCount(const QList<ThinkingStep>& steps) {
  return int(std::count_if(steps.cbegin(), steps.cend(),
                           [](const ThinkingStep& s) { return s.status == StepStatus::failed; }));
}

std::optional<ThinkingStep> ActivityTrackText::currentStep(const QList<ThinkingStep>& steps) {
  for (qsizetype i = steps.size() - 1; i >= 0; --i)
    if (steps[i].status == StepStatus::running) return steps[i];
  return std::nullopt;
}

std::optional<QDateTime> ActivityTrackText::startedAt(
    const QList<ContentBlock>& blocks, const std::optional<QDateTime>& turnStartedAt) {
  if (turnStartedAt) return turnStartedAt;
  for (const ContentBlock& block : blocks)
    if (block.toolStep) return block.toolStep->timestamp;
  return std::nullopt;
}

QString ActivityTrackText::stepLabel(const ThinkingStep& step, const ToolLookup& lookup) {
  if (step.displaySummary && !step.displaySummary->isEmpty()) return *step.displaySummary;
  switch (step.status) {
    case StepStatus::running:
      return lookup(step.toolName.value_or(QString())).runningText;
    case StepStatus::completed:
      return lookup(step.toolName.value_or(QString())).doneText;
    case StepStatus::failed:
      return QStringLiteral("这一步没有成功");
  }
  return {};
}

std::optional<QString> ActivityTrackText::liveNarration(const QList<ContentBlock>& blocks) {
  const std::optional<ThinkingStep> current = currentStep(toolSteps(blocks));
  if (!current) return std::nullopt;
  qsizetype at = -1;
  for (qsizetype i = blocks.size() - 1; i >= 0; --i) {
    if (blocks[i].toolStep && blocks[i].toolStep->id == current->id) {
      at = i;
      break;
    }
  }
  if (at < 0) return std::nullopt;
  std::optional<QString> lastThinking;
  for (qsizetype i = at + 1; i < blocks.size(); ++i)
    if (blocks[i].type == ContentBlockType::thinking) lastThinking = blocks[i].text;
  if (!lastThinking) return std::nullopt;
  return trackLastNonBlankLine(*lastThinking);
}

std::optional<QString> ActivityTrackText::thinkingHeadline(const QList<ContentBlock>& blocks) {
  if (blocks.isEmpty() || blocks.constLast().type != ContentBlockType::thinking)
    return std::nullopt;
  std::optional<QString> line = trackLastNonBlankLine(blocks.constLast().text);
  if (!line) return std::nullopt;
  QString text = *line;
  while (text.startsWith(u'#')) text.remove(0, 1);
  text.remove(QStringLiteral("**"));
  text = trimmedSpacesAndTabs(text);
  if (text.isEmpty()) return std::nullopt;
  if (text.size() > 60) return text.first(60) + kEllipsis;
  return text;
}

QString ActivityTrackText::liveStatusLine(const QList<ContentBlock>& blocks,
                                          const ToolLookup& lookup) {
  if (const std::optional<ThinkingStep> current = currentStep(toolSteps(blocks))) {
    if (const std::optional<QString> narration = liveNarration(blocks);
        narration && !narration->isEmpty())
      return *narration;
    const QString running = lookup(current->toolName.value_or(QString())).runningText;
    if (const std::optional<QString> hint = paramHint(*current, lookup))
      return QString(running).remove(kEllipsis) + QStringLiteral("：") + *hint;
    return running;
  }
  if (const std::optional<QString> headline = thinkingHeadline(blocks)) return *headline;
  const bool anyThinking = std::any_of(blocks.cbegin(), blocks.cend(), [](const ContentBlock& b) {
    return b.type == ContentBlockType::thinking;
  });
  return anyThinking ? QStringLiteral("正在思考…") : QStringLiteral("正在处理…");
}

QString ActivityTrackText::summaryText(const QList<ContentBlock>& blocks,
                                       const ToolLookup& lookup) {
  const QList<ThinkingStep> steps = toolSteps(blocks);
  if (steps.isEmpty()) return QStringLiteral("思考过程");
  if (steps.size() == 1) {
    const ThinkingStep& only = steps.constFirst();
    if (only.displaySummary && !only.displaySummary->isEmpty()) return *only.displaySummary;
    if (only.status == StepStatus::completed)
      return lookup(only.toolName.value_or(QString())).doneText;
  }
  const int failed = failedCount(steps);
  if (failed == 0) {
    QStringList labels;
    for (const ThinkingStep& step : steps) labels.append(stepLabel(step, lookup));
    return QStringLiteral("已完成 %1 步：").arg(steps.size()) + labels.join(QStringLiteral(" · "));
  }
  return QStringLiteral("已完成 %1 步 · %2 步改用了其他方式")
      .arg(completedCount(steps))
      .arg(failed);
}

QList<ThinkingStep> ActivityTrackText::recentFinishedSteps(const QList<ThinkingStep>& steps) {
  QList<ThinkingStep> finished;
  for (const ThinkingStep& step : steps)
    if (step.status != StepStatus::running) finished.append(step);
  if (finished.size() >= 3) return finished.sliced(finished.size() - 2);
  return finished;
}

QString ActivityTrackText::liveElapsedText(const QDateTime& startedAt, const QDateTime& now) {
  const double t = qMax(0.0, startedAt.msecsTo(now) / 1000.0);
  QString out = formatStepDuration(t);
  if (t >= 15) out += QStringLiteral(" · 仍在处理");
  return out;
}
