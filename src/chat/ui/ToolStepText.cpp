#include "chat/ui/ToolStepText.h"

#include "chat/engine/ToolDisplay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>

namespace {

// Objects with their keys in sorted order (QJsonObject keeps them so), indented.
QString toolStepValueText(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::String:
      return value.toString();
    case QJsonValue::Bool:
      return value.toBool() ? QStringLiteral("是") : QStringLiteral("否");
    case QJsonValue::Double:
      return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QJsonValue::Array:
      return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
      return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    default:
      return QStringLiteral("null");
  }
}

}  // namespace

QString ToolStepText::titleText(const ThinkingStep& step,
                                const ActivityTrackText::ToolLookup& lookup) {
  const ToolDisplay display = lookup(step.toolName.value_or(QString()));
  switch (step.status) {
    case StepStatus::running: {
      if (step.progressText && !step.progressText->isEmpty()) return *step.progressText;
      if (const std::optional<QString> hint = ActivityTrackText::paramHint(step, lookup))
        return QString(display.runningText).remove(QChar(0x2026)) + QStringLiteral("：") + *hint;
      return display.runningText;
    }
    case StepStatus::completed:
      if (step.displaySummary && !step.displaySummary->isEmpty()) return *step.displaySummary;
      return display.doneText;
    case StepStatus::failed:
      if (step.displaySummary && !step.displaySummary->isEmpty()) return *step.displaySummary;
      return QStringLiteral("这一步没有成功，已自动尝试其他方式");
  }
  return {};
}

std::optional<QString> ToolStepText::resultSummary(const ThinkingStep& step) {
  if (!step.toolResult) return std::nullopt;
  const QString trimmed = step.toolResult->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  if (trimmed.startsWith(u'{') || trimmed.startsWith(u'[')) {
    // A gist that tells only the result's shape gives way to what the tool said it did.
    const bool summarised = step.displaySummary && !step.displaySummary->isEmpty();
    const auto shapeOnly = [&](const QString& shape) {
      return summarised ? *step.displaySummary : shape;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(trimmed.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return shapeOnly(QStringLiteral("返回了数据"));
    if (document.isArray()) return QStringLiteral("返回了 %1 条数据").arg(document.array().size());
    if (!document.isObject()) return shapeOnly(QStringLiteral("返回了数据"));
    // A local action answers {"ok": true, ...}: the flag is no data, and a reply around one list
    // (the files, the results) is summed up by that list, not by its envelope's field count.
    QJsonObject object = document.object();
    const bool envelope = object.value(QStringLiteral("ok")).isBool();
    if (envelope) object.remove(QStringLiteral("ok"));
    if (envelope && object.isEmpty()) return std::nullopt;
    std::optional<qsizetype> listed;
    for (const QJsonValue& value : std::as_const(object)) {
      if (!envelope) break;
      if (!value.isArray()) continue;
      if (listed) {
        listed.reset();
        break;
      }
      listed = value.toArray().size();
    }
    if (listed) return QStringLiteral("返回了 %1 条数据").arg(*listed);
    return shapeOnly(QStringLiteral("返回了数据（%1 个字段）").arg(object.size()));
  }
  const QStringList lines = trimmed.split(u'\n', Qt::SkipEmptyParts);
  return lines.mid(0, 2).join(u'\n');
}

QList<QPair<QString, QString>> ToolStepText::parameterRows(
    const ThinkingStep& step, const ActivityTrackText::ToolLookup& lookup) {
  QList<QPair<QString, QString>> rows;
  if (!step.toolInput) return rows;
  const ToolDisplay display = lookup(step.toolName.value_or(QString()));
  for (auto it = display.paramLabels.cbegin(); it != display.paramLabels.cend(); ++it) {
    if (!step.toolInput->contains(it.key())) continue;
    const QString text = toolStepValueText(step.toolInput->value(it.key()));
    if (!text.isEmpty()) rows.append({it.value(), text});
  }
  return rows;
}

bool ToolStepText::hasRawData(const ThinkingStep& step) {
  return (step.toolInput && !step.toolInput->isEmpty()) ||
         (step.toolResult && !step.toolResult->isEmpty());
}

QString ToolStepText::rawText(const ThinkingStep& step) {
  QStringList parts;
  if (step.toolInput && !step.toolInput->isEmpty())
    parts.append(QString::fromUtf8(QJsonDocument(*step.toolInput).toJson(QJsonDocument::Indented))
                     .trimmed());
  if (step.toolResult && !step.toolResult->isEmpty()) parts.append(*step.toolResult);
  return parts.join(QStringLiteral("\n\n"));
}

bool ToolStepText::canOpen(const ThinkingStep& step) {
  return hasRawData(step);
}
