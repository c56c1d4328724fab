#pragma once

#include "features/taskboard/PelkoRoutine.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

// One card of the task board, as the service sends it. The client keeps its texts as
// received; only the task-board service reads source, status, column, title and the times.
struct PelkoTask {
  QString taskId;
  QString source;
  QString status;
  QString column;
  QString title;
  std::optional<QString> summary;
  std::optional<QString> actionHint;
  std::optional<QString> refTaskId;
  std::optional<QString> volcengineTaskId;
  std::optional<qint64> progress;
  std::optional<QString> createdAt;
  std::optional<QString> updatedAt;
  std::optional<QString> finishedAt;
  std::optional<bool> enabled;
  std::optional<QString> resultUrl;
  std::optional<QList<ApprovalField>> formFields;
  std::optional<QString> triggerType;
  std::optional<QString> nextRunAt;
  std::optional<QString> scheduleText;
  std::optional<qint64> cronHour;
  std::optional<qint64> cronMinute;
  std::optional<QString> taskType;
  std::optional<QString> aiTaskPrompt;
  std::optional<QString> executionTarget;
  std::optional<QString> missPolicy;
  std::optional<QString> containerId;
  std::optional<QString> folderPath;
  std::optional<QString> boundSkillId;
  std::optional<QString> boundSkillLabel;
  std::optional<QMap<QString, QString>> boundSkillArgs;
  std::optional<RoutineSolidify> solidify;

  const QString& id() const { return taskId; }

  template <class Self, class V>
  static void fields(Self& r, V& v) {
    v.req("taskId", r.taskId);
    v.req("source", r.source);
    v.req("status", r.status);
    v.req("column", r.column);
    v.req("title", r.title);
    v.opt("summary", r.summary);
    v.opt("actionHint", r.actionHint);
    v.opt("refTaskId", r.refTaskId);
    v.opt("volcengineTaskId", r.volcengineTaskId);
    v.opt("progress", r.progress);
    v.opt("createdAt", r.createdAt);
    v.opt("updatedAt", r.updatedAt);
    v.opt("finishedAt", r.finishedAt);
    v.opt("enabled", r.enabled);
    v.opt("resultUrl", r.resultUrl);
    v.opt("formFields", r.formFields);
    v.opt("triggerType", r.triggerType);
    v.opt("nextRunAt", r.nextRunAt);
    v.opt("scheduleText", r.scheduleText);
    v.opt("cronHour", r.cronHour);
    v.opt("cronMinute", r.cronMinute);
    v.opt("taskType", r.taskType);
    v.opt("aiTaskPrompt", r.aiTaskPrompt);
    v.opt("executionTarget", r.executionTarget);
    v.opt("missPolicy", r.missPolicy);
    v.opt("containerId", r.containerId);
    v.opt("folderPath", r.folderPath);
    v.opt("boundSkillId", r.boundSkillId);
    v.opt("boundSkillLabel", r.boundSkillLabel);
    v.opt("boundSkillArgs", r.boundSkillArgs);
    v.opt("solidify", r.solidify);
  }
  friend bool operator==(const PelkoTask&, const PelkoTask&) = default;
};
