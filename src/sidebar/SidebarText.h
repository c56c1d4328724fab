#pragma once

#include "chat/sessions/Conversation.h"
#include "chat/sessions/ProjectContainer.h"
#include "workspace/experts/Expert.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The texts and lists the sidebar derives from its records, computed afresh on every redraw.
namespace SidebarText {

// The plain chat's sessions that the list shows, newest first (stable for equal times): no
// project or expert sessions; with a search, those whose title or last message contains it
// (case-insensitive, as typed); without one, those with a last message and sessions bound to a
// web page or a spreadsheet. A session the user just started shows once its first turn is sent.
Conversations visibleConversations(const Conversations& all, const QString& searchText);

// The row's title: the trimmed title, else the first 20 characters of the trimmed last
// message, else "新对话".
QString displayTitle(const Conversation& conversation);
// "刚刚", "N分钟前", "HH:mm" today, "昨天", the short weekday within a week, else "M/d".
QString relativeTime(const QDateTime& updatedAt, const QDateTime& now);
// The listed project the session belongs to.
std::optional<ProjectContainer> currentProject(const Conversation& conversation,
                                               const ProjectContainers& projects);
// The listed expert's name, else the raw agent id; none without an agent id.
std::optional<QString> expertLabel(const Conversation& conversation, const Experts& experts);
// The projects the session may move to: every project but its own.
ProjectContainers moveTargets(const Conversation& conversation, const ProjectContainers& projects);

// A count badge: none below 1, the number up to 99, "99+" from 100 on.
std::optional<QString> badgeText(std::optional<qint64> count);

}  // namespace SidebarText
