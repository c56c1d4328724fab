#pragma once

#include "chat/engine/ThinkingStep.h"
#include "chat/ui/ActivityTrackText.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

// What one tool step row shows, derived from its step on every redraw: the title, the gist of
// the result, the labelled parameters and the raw data.
namespace ToolStepText {

QString titleText(const ThinkingStep& step, const ActivityTrackText::ToolLookup& lookup);
std::optional<QString> resultSummary(const ThinkingStep& step);
QList<QPair<QString, QString>> parameterRows(const ThinkingStep& step,
                                             const ActivityTrackText::ToolLookup& lookup);
bool hasRawData(const ThinkingStep& step);
QString rawText(const ThinkingStep& step);
// The row opens only when there is raw data to show (parameters and a gist imply it).
bool canOpen(const ThinkingStep& step);

}  // namespace ToolStepText
