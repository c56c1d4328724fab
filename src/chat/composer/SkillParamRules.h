#pragma once

#include "api/SceneParam.h"
#include "api/SceneSlot.h"
#include "state/ForcedSkill.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The rules of the forced skill's parameter form as plain functions: which control a parameter
// gets, how the form lays parameters out in rows, how each control reads and writes its
// parameter's values, the texts the form shows, and what is still missing. No widgets.
namespace SkillParamRules {

using ParamValues = QHash<QString, QStringList>;  // parameter key → its values
using DynamicOptions = QHash<QString, QList<SceneParam::Option>>;

// The load state of the options of "enum_dynamic" parameters.
enum class DynamicState { idle, loading, ready, unavailable, needsLogin };

// The control a parameter's `control` text selects (exact comparison; anything else, "number"
// included, gets the narrow fallback field).
enum class ControlKind { enumeration, dynamicEnum, dateTime, time, multi, text, file, fallback };
ControlKind controlKind(const QString& control);

// ---- Layout ----------------------------------------------------------------------------------
// An "enum" of 1 to 5 options with short labels (each at most 10 characters, 24 together)
// shows as chips; any other as a drop-down.
bool isCompactEnum(const SceneParam& param);
// The form's rows: ordinary parameters fill rows between the rows of their own (multi-select,
// compact enums), then the date and time parameters share one row, then each wide parameter.
QList<QList<SceneParam>> layoutRows(const QList<SceneParam>& params);
// A row shown on its own, outside the grid: one multi-select, wide or compact-enum parameter.
bool rowStandsAlone(const QList<SceneParam>& row);
// How many grid columns of at least 176 points (10 apart) fit `width`.
int gridColumns(int width);

// ---- Values ----------------------------------------------------------------------------------
QString firstValue(const ParamValues& values, const QString& key);
// The text as the parameter's only value; an empty text clears it (the key stays).
void pickOption(ParamValues& values, const SceneParam& param, const QString& text);
// An enum chip: an optional parameter's chosen chip clears it, any other press chooses.
void toggleSingleOption(ParamValues& values, const SceneParam& param, bool chosen,
                        const QString& optionValue);
// A multi-select chip: removes the value when chosen, else appends it.
void toggleMultiOption(ParamValues& values, const SceneParam& param, const QString& optionValue);
void clearValue(ParamValues& values, const SceneParam& param);

// ---- Dates and times -------------------------------------------------------------------------
// "HH:mm": the stored form of a "time" parameter.
QString timeValueString(const QDateTime& date);
// A "time" value ("HH:mm", "H:mm", "HH:mm:ss" or a date form) as today at its hour and minute.
std::optional<QDateTime> parseTimeValue(const QString& value, const QDateTime& now);
// Today at 09:00, what a picker without a readable value shows.
QDateTime defaultPickerDate(const QDateTime& now);
QDateTime truncateToMinute(const QDateTime& date);
// What a date or time picker shows for the stored value.
QDateTime pickerDate(const QString& current, ControlKind kind, const QDateTime& now);
// A picked moment stored as the parameter's only value, to the minute.
void setDateValue(ParamValues& values, const SceneParam& param, const QDateTime& date,
                  ControlKind kind);
// Only an optional date or time parameter with a value can be cleared from its label row.
bool showsDateClearButton(const SceneParam& param, const ParamValues& values);

// ---- Texts -----------------------------------------------------------------------------------
// The file name of a file parameter's value ("@attachment:" dropped).
QString fileDisplayName(const QString& value);
QString fileHelpText(const SceneParam& param);
QString enumChipHelpText(const SceneParam& param, const SceneParam::Option& option);
// The entries of an enum drop-down: the placeholder ("请选择" or "不指定", value "") first.
QList<SceneParam::Option> menuEntries(const SceneParam& param,
                                      const QList<SceneParam::Option>& options);
QString textPlaceholder(const SceneParam& param, ControlKind kind);
QString dynamicStatusText(DynamicState state);
// The symbol beside the status text; empty while loading (a spinner shows instead).
QString dynamicStatusSymbol(DynamicState state);
QString materialStatusText(int attachedImageCount);
QString slotStatusText(const SceneSlot& slot, bool filled);
// "还差：…" naming the required slots and parameters still without a value; none when all
// are there. Hidden parameters count too.
std::optional<QString> missingSummary(const ForcedSkill& skill, const ParamValues& values,
                                      const QSet<QString>& filledSlots);
// "选择" and the slot's label, "素材图" for an unknown slot.
QString slotLabel(const std::optional<ForcedSkill>& skill, const QString& slotKey);

// ---- When the form shows ---------------------------------------------------------------------
// The form is shown for a skill with parameters, image slots or a source image.
bool showsPanel(const ForcedSkill& skill);
bool showsFoldButton(const ForcedSkill& skill);
// Half the chat column's height kept between 140 and 360; 360 before it is measured.
int maxBodyHeight(int columnHeight);

// ---- Dynamic options -------------------------------------------------------------------------
bool hasDynamicParams(const ForcedSkill& skill);
// The skill's id and "|" and its session: the options are loaded once per key.
QString dynamicLoadKey(const ForcedSkill& skill);
DynamicState stateAfterAnswer(const DynamicOptions& options, bool needsLogin);
// Defaults of the answer fill a parameter that has no value (absent or empty) and no other.
void applyDynamicDefaults(ParamValues& values, const QHash<QString, QString>& defaults);

// ---- File parameters -------------------------------------------------------------------------
// The name filters of a file chooser for the parameter's accepted extensions; empty (any file)
// when the list is empty or one entry is no known file type.
QStringList fileNameFilters(const SceneParam& param);

}  // namespace SkillParamRules
