#pragma once

#include "api/SceneHallItem.h"
#include "state/ForcedSkill.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

struct SelectableModel;

// The composer's lookup rules as plain functions: the "@" and "/" queries, the text changes of
// a confirmed or removed file mention, skill ranking (with pinyin keys for Chinese names), the
// dates a skill parameter defaults to or shows, the summary of chosen values, and the model in
// effect for a session. No widgets and no services.
namespace ComposerLookup {

// ---- Queries ---------------------------------------------------------------------------------
// The text after the last "@" when no space or line feed follows it (empty right after "@").
std::optional<QString> fileMentionQuery(const QString& text);
// The text after a leading "/" when no space or line feed follows it.
std::optional<QString> slashQuery(const QString& text);
// The persona documents' query: the "@" must start the text or follow white space, and any
// white space after it ends the query.
std::optional<QString> personaMentionQuery(const QString& text);
// The text once a persona document is chosen: the query's "@" and what follows are cut (the
// document shows as a chip); unchanged without a query.
QString insertPersonaDocText(const QString& text);
// The text after confirming `name`: the last "@" and what follows become "@name ".
QString confirmFileMentionText(const QString& text, const QString& name);
// The text after removing the chip of `name`: "@name " first, then a bare "@name".
QString removeFileMentionText(const QString& text, const QString& name);

// ---- Skill ranking ---------------------------------------------------------------------------
// Full pinyin and initials of a name (non-Chinese pieces kept), cached per name. Main thread.
std::pair<QString, QString> pinyinSearchKeys(const QString& name);
// The score of a card for a query already lower-cased and trimmed; none when it does not match.
std::optional<int> skillMatchScore(const SceneHallItem& item, const QString& query);
// Matching cards best first (all by usage for an empty query), at most `limit`.
QList<SceneHallItem> rankSkills(const QList<SceneHallItem>& items, const QString& search,
                                int limit);
// Cards that work on what the conversation holds go first when it has messages.
QList<SceneHallItem> postActionFirst(const QList<SceneHallItem>& items, bool hasMessages);

// ---- Dates of skill parameters ---------------------------------------------------------------
QString formatSkillDateTime(const QDateTime& date);
// "yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm" or "yyyy-MM-dd" in local time.
std::optional<QDateTime> parseDateValue(const QString& value);
// A default of "@today" and a clock time becomes today at that time, as text; else unchanged.
QString resolveDateDefault(const SceneParam& param, const QDateTime& now);
QString dropFirstDotComponent(const QString& key);
QString clockText(const QDateTime& date);
QString dayTimeText(const QDateTime& date, const QDateTime& now);
QString timeRangeText(const QDateTime& start, const QDateTime& end, const QDateTime& now);

// ---- Summary of chosen values ----------------------------------------------------------------
using ParamValues = QHash<QString, QStringList>;
using DynamicOptions = QHash<QString, QList<SceneParam::Option>>;
// One line of the chosen values (dates as day and clock, pairs as ranges, options by label,
// files by name) of the parameters the form shows for these values, empty when nothing is
// chosen.
QString valueSummary(const ForcedSkill& skill, const ParamValues& values,
                     const DynamicOptions& dynamicOptions, const QDateTime& now);

// The skill's values with missing ones filled from its prefill, else its (resolved) default, and
// values of keys the skill does not have dropped. A value already present, also empty, stays.
ParamValues applySkillParamDefaults(const ForcedSkill& skill, const ParamValues& values,
                                    const QDateTime& now);

// ---- Model in effect -------------------------------------------------------------------------
struct ModelChoice {
  std::optional<QString> sessionModel;
  std::optional<QString> pendingSelection;
  std::optional<QString> expertDefaultModel;  // a value, also empty, counts
  QString serviceDefault;
};
QString currentModelId(const ModelChoice& choice);
bool isFollowingDefaultModel(const ModelChoice& choice);
// The model picker button's text.
QString modelButtonText(const ModelChoice& choice, bool agentActive,
                        const QList<SelectableModel>& models);

}  // namespace ComposerLookup
