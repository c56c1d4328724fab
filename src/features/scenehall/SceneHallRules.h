#pragma once

#include "api/SceneHallCategory.h"
#include "api/SceneHallItem.h"
#include "web/DesignWebNavTarget.h"

#include <QList>
#include <QString>

#include <optional>

// The scene hall's small rules as plain functions, shared by the model and the views.
namespace SceneHallRules {

// The search as the service matches it: spaces of every kind (full-width ones too) and tabs
// cut from both ends; line breaks stay.
QString trimmedSearch(const QString& search);

// The label the hall shows for a category key: the service's own non-empty label, else the
// built-in one, else the key itself.
QString categoryLabel(const QList<SceneHallCategory>& categories, const QString& key);
// The service's colour text of a category key, if it sent one.
std::optional<QString> categoryColorText(const QList<SceneHallCategory>& categories,
                                         const QString& key);

// A skill's heat: the count up to 999, above that thousands with one decimal and "k".
QString heatText(qint64 usage);
// The heat badge's tooltip: "热度 <usage>——按近<days>天用量计算".
QString heatTooltip(qint64 usage, qint64 usageDays);
// The line under a card's or the detail card's name: the expert's name for an expert's skill
// that has one, else the category's label.
QString subtitle(const SceneHallItem& item, const QList<SceneHallCategory>& categories);
// What a locked skill answers when it is used.
QString lockedNotice(const SceneHallItem& item);
// The refresh button's tooltip, with the time of the last first page ("HH:mm", local time).
QString refreshHelp(const std::optional<qint64>& lastLoadedMSecs);
// The height the detail card's body may take in a page of `availableHeight`.
int detailBodyLimit(int availableHeight);

// Where a design skill opens the design centre: its capability, else its skill.
DesignWebNavTarget designLanding(const SceneHallItem& item);
// The agent a skill's new session is made for: its expert's scope, for an expert's skill.
std::optional<QString> agentFor(const SceneHallItem& item);

}  // namespace SceneHallRules
