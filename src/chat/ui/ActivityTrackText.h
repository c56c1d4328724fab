#pragma once

#include "chat/engine/ContentBlock.h"
#include "chat/engine/ThinkingStep.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

struct ToolDisplay;

// What the activity track of a turn says, derived from the group's thinking and tool blocks on
// every redraw: the live status line, the summary after the turn, the step labels and the
// small texts of running steps. Tool texts come from a lookup (the display table in the app).
namespace ActivityTrackText {

using ToolLookup = std::function<ToolDisplay(const QString& toolName)>;

// The duration of a step or turn: "<1s", "42s", "1m15s", "2m".
QString formatStepDuration(double seconds);
// The estimate of a running step's time left.
QString etaText(qint64 seconds);
// The first labelled parameter of a running step that holds a value, at most 20 characters
// and "…"; none without one.
std::optional<QString> paramHint(const ThinkingStep& step, const ToolLookup& lookup);

QList<ThinkingStep> toolSteps(const QList<ContentBlock>& blocks);
int completedCount(const QList<ThinkingStep>& steps);
int failedCount(const QList<ThinkingStep>& steps);
std::optional<ThinkingStep> currentStep(const QList<ThinkingStep>& steps);
std::optional<QDateTime> startedAt(const QList<ContentBlock>& blocks,
                                   const std::optional<QDateTime>& turnStartedAt);
QString stepLabel(const ThinkingStep& step, const ToolLookup& lookup);
std::optional<QString> liveNarration(const QList<ContentBlock>& blocks);
std::optional<QString> thinkingHeadline(const QList<ContentBlock>& blocks);
QString liveStatusLine(const QList<ContentBlock>& blocks, const ToolLookup& lookup);
QString summaryText(const QList<ContentBlock>& blocks, const ToolLookup& lookup);
QList<ThinkingStep> recentFinishedSteps(const QList<ThinkingStep>& steps);
QString liveElapsedText(const QDateTime& startedAt, const QDateTime& now);

}  // namespace ActivityTrackText
