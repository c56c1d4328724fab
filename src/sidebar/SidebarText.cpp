#include "sidebar/SidebarText.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

bool textHasContent(const std::optional<QString>& value) {
  return value.has_value() && !value->isEmpty();
}

// The first `count` user-perceived characters of `text`.
QString firstGraphemes(const QString& text, int count) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int taken = 0;
  qsizetype end = 0;
  while (taken < count) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) return text;
    end = next;
    ++taken;
  }
  return text.left(end);
}

}  // namespace

namespace SidebarText {

Conversations visibleConversations(const Conversations& all, const QString& searchText) {
  Conversations shown;
  for (const Conversation& c : all) {
    if (textHasContent(c.agentId) || textHasContent(c.containerId)) continue;
    if (!searchText.isEmpty()) {
      if (!c.title.contains(searchText, Qt::CaseInsensitive) &&
          !c.lastMessage.contains(searchText, Qt::CaseInsensitive))
        continue;
    } else if (c.lastMessage.isEmpty() && c.localBindingKind() == 0) {
      continue;
    }
    shown.append(c);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Conversation& a, const Conversation& b) {
    return a.updatedAt > b.updatedAt;
  });
  return shown;
}

QString displayTitle(const Conversation& conversation) {
  const QString title = conversation.title.trimmed();
  if (!title.isEmpty()) return title;
  const QString message = conversation.lastMessage.trimmed();
  if (!message.isEmpty()) return firstGraphemes(message, 20);
  return QStringLiteral("新对话");
}

QString relativeTime(const QDateTime& updatedAt, const QDateTime& now) {
  const qint64 minutes = updatedAt.secsTo(now) / 60;
  if (minutes <= 0) return QStringLiteral("刚刚");
  if (minutes < 60) return QString::number(minutes) + QStringLiteral("分钟前");
  const QDateTime local = updatedAt.toLocalTime();
  const QDate today = now.toLocalTime().date();
  if (local.date() == today) return local.toString(QStringLiteral("HH:mm"));
  if (local.date() == today.addDays(-1)) return QStringLiteral("昨天");
  // Whole 24-hour periods, not calendar dates.
  const qint64 days = updatedAt.secsTo(now) / 86400;
  if (days < 7)
    return QLocale(QLocale::Chinese, QLocale::China).toString(local, QStringLiteral("ddd"));
  return QString::number(local.date().month()) + QLatin1Char('/') +
         QString::number(local.date().day());
}

std::optional<ProjectContainer> currentProject(const Conversation& conversation,
                                               const ProjectContainers& projects) {
  if (!textHasContent(conversation.containerId)) return std::nullopt;
  for (const ProjectContainer& project : projects)
    if (project.id == *conversation.containerId) return project;
  return std::nullopt;
}

std::optional<QString> expertLabel(const Conversation& conversation, const Experts& experts) {
  if (!textHasContent(conversation.agentId)) return std::nullopt;
  for (const Expert& expert : experts)
    if (expert.expertId == *conversation.agentId) return expert.name;
  return conversation.agentId;
}

ProjectContainers moveTargets(const Conversation& conversation, const ProjectContainers& projects) {
  const QString own = conversation.containerId.value_or(QString());
  ProjectContainers targets;
  for (const ProjectContainer& project : projects)
    if (project.id != own) targets.append(project);
  return targets;
}

std::optional<QString> badgeText(std::optional<qint64> count) {
  if (!count || *count < 1) return std::nullopt;
  if (*count >= 100) return QStringLiteral("99+");
  return QString::number(*count);
}

}  // namespace SidebarText
