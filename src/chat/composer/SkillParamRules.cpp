#include "chat/composer/SkillParamRules.h"

#include "chat/composer/ComposerLookup.h"
#include "chat/composer/ComposerRules.h"
#include "core/TrimSpacesAndTabs.h"

#include <QLocale>
#include <QMimeDatabase>
#include <QTime>

#include <algorithm>

namespace SkillParamRules {

namespace {

const QString kAttachmentPrefix = QStringLiteral("@attachment:");

// Today (of `now`) at the clock time; a time the local clock skips moves forward to the next
// one that exists.
std::optional<QDateTime> todayAt(const QDateTime& now, int hour, int minute) {
  const QTime time(hour, minute, 0);
  if (!time.isValid()) return std::nullopt;
  QDateTime date(now.toLocalTime().date(), time);
  if (!date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

ControlKind controlKind(const QString& control) {
  if (control == QLatin1String("enum")) return ControlKind::enumeration;
  if (control == QLatin1String("enum_dynamic")) return ControlKind::dynamicEnum;
  if (control == QLatin1String("datetime")) return ControlKind::dateTime;
  if (control == QLatin1String("time")) return ControlKind::time;
  if (control == QLatin1String("multi")) return ControlKind::multi;
  if (control == QLatin1String("text")) return ControlKind::text;
  if (control == QLatin1String("file")) return ControlKind::file;
  return ControlKind::fallback;
}

// ---- Layout ------------------------------------------------------------------------------------

bool isCompactEnum(const SceneParam& param) {
  if (param.control != QLatin1String("enum")) return false;
  if (param.options.isEmpty() || param.options.size() > 5) return false;
  qsizetype total = 0;
  for (const SceneParam::Option& option : param.options) {
    const qsizetype count = ComposerRules::characterCount(option.label);
    if (count > 10) return false;
    total += count;
  }
  return total < 25;
}

QList<QList<SceneParam>> layoutRows(const QList<SceneParam>& params) {
  QList<QList<SceneParam>> rows;
  QList<SceneParam> pending;
  QList<SceneParam> dates;
  QList<SceneParam> wide;
  const auto closePending = [&] {
    if (!pending.isEmpty()) rows.append(pending);
    pending.clear();
  };
  for (const SceneParam& param : params) {
    if (param.wide) {
      wide.append(param);
    } else if (param.control == QLatin1String("multi") || isCompactEnum(param)) {
      closePending();
      rows.append({param});
    } else if (param.control == QLatin1String("datetime") ||
               param.control == QLatin1String("time")) {
      dates.append(param);
    } else {
      pending.append(param);
    }
  }
  closePending();
  if (!dates.isEmpty()) rows.append(dates);
  for (const SceneParam& param : wide) rows.append({param});
  return rows;
}

bool rowStandsAlone(const QList<SceneParam>& row) {
  if (row.size() != 1) return false;
  const SceneParam& param = row.constFirst();
  return param.control == QLatin1String("multi") || param.wide || isCompactEnum(param);
}

int gridColumns(int width) {
  constexpr int minimum = 176;
  constexpr int spacing = 10;
  return std::max(1, (width + spacing) / (minimum + spacing));
}

// ---- Values ------------------------------------------------------------------------------------

QString firstValue(const ParamValues& values, const QString& key) {
  const QStringList list = values.value(key);
  return list.isEmpty() ? QString() : list.constFirst();
}

void pickOption(ParamValues& values, const SceneParam& param, const QString& text) {
  values.insert(param.key, text.isEmpty() ? QStringList() : QStringList{text});
}

void toggleSingleOption(ParamValues& values, const SceneParam& param, bool chosen,
                        const QString& optionValue) {
  if (!chosen || param.required)
    values.insert(param.key, {optionValue});
  else
    values.insert(param.key, {});
}

void toggleMultiOption(ParamValues& values, const SceneParam& param, const QString& optionValue) {
  QStringList list = values.value(param.key);
  const qsizetype at = list.indexOf(optionValue);
  if (at >= 0)
    list.removeAt(at);
  else
    list.append(optionValue);
  values.insert(param.key, list);
}

void clearValue(ParamValues& values, const SceneParam& param) {
  values.insert(param.key, {});
}

// ---- Dates and times ---------------------------------------------------------------------------

QString timeValueString(const QDateTime& date) {
  return QLocale::c().toString(date.toLocalTime(), QStringLiteral("HH:mm"));
}

std::optional<QDateTime> parseTimeValue(const QString& value, const QDateTime& now) {
  const QString text = trimmedSpacesAndTabs(value);
  if (text.isEmpty()) return std::nullopt;
  for (const QString& format :
       {QStringLiteral("HH:mm"), QStringLiteral("H:mm"), QStringLiteral("HH:mm:ss")}) {
    const QTime time = QLocale::c().toTime(text, format);
    if (time.isValid()) return todayAt(now, time.hour(), time.minute());
  }
  if (const std::optional<QDateTime> date = ComposerLookup::parseDateValue(text))
    return todayAt(now, date->time().hour(), date->time().minute());
  return std::nullopt;
}

QDateTime defaultPickerDate(const QDateTime& now) {
  return todayAt(now, 9, 0).value_or(now);
}

QDateTime truncateToMinute(const QDateTime& date) {
  const QDateTime local = date.toLocalTime();
  const QDateTime cut(local.date(), QTime(local.time().hour(), local.time().minute()));
  return cut.isValid() ? cut : date;
}

QDateTime pickerDate(const QString& current, ControlKind kind, const QDateTime& now) {
  const std::optional<QDateTime> read = kind == ControlKind::time
                                            ? parseTimeValue(current, now)
                                            : ComposerLookup::parseDateValue(current);
  return read.value_or(defaultPickerDate(now));
}

void setDateValue(ParamValues& values, const SceneParam& param, const QDateTime& date,
                  ControlKind kind) {
  const QDateTime minute = truncateToMinute(date);
  values.insert(param.key,
                {kind == ControlKind::time ? timeValueString(minute)
                                           : ComposerLookup::formatSkillDateTime(minute)});
}

bool showsDateClearButton(const SceneParam& param, const ParamValues& values) {
  const ControlKind kind = controlKind(param.control);
  if (kind != ControlKind::dateTime && kind != ControlKind::time) return false;
  return !param.required && !values.value(param.key).isEmpty();
}

// ---- Texts -------------------------------------------------------------------------------------

QString fileDisplayName(const QString& value) {
  return value.startsWith(kAttachmentPrefix) ? value.mid(kAttachmentPrefix.size()) : value;
}

QString fileHelpText(const SceneParam& param) {
  if (param.accept.isEmpty()) return QStringLiteral("选择本机文件");
  return QStringLiteral("支持 ") + param.accept.join(QStringLiteral(" / "));
}

QString enumChipHelpText(const SceneParam& param, const SceneParam::Option& option) {
  return param.required ? option.label : option.label + QStringLiteral("（再点一次取消）");
}

QList<SceneParam::Option> menuEntries(const SceneParam& param,
                                      const QList<SceneParam::Option>& options) {
  QList<SceneParam::Option> entries{
      {QString(), param.required ? QStringLiteral("请选择") : QStringLiteral("不指定")}};
  entries.append(options);
  return entries;
}

QString textPlaceholder(const SceneParam& param, ControlKind kind) {
  if (!param.placeholder.isEmpty()) return param.placeholder;
  return kind == ControlKind::text ? QStringLiteral("填写") + param.label : param.label;
}

QString dynamicStatusText(DynamicState state) {
  switch (state) {
    case DynamicState::idle:
    case DynamicState::loading:
      return QStringLiteral("加载中…");
    case DynamicState::needsLogin:
      return QStringLiteral("需登录后选择");
    case DynamicState::ready:
    case DynamicState::unavailable:
      break;
  }
  return QStringLiteral("暂不可选，可在对话里说");
}

QString dynamicStatusSymbol(DynamicState state) {
  switch (state) {
    case DynamicState::idle:
    case DynamicState::loading:
      return {};
    case DynamicState::needsLogin:
      return QStringLiteral("person.crop.circle.badge.exclamationmark");
    case DynamicState::ready:
    case DynamicState::unavailable:
      break;
  }
  return QStringLiteral("exclamationmark.circle");
}

QString materialStatusText(int attachedImageCount) {
  if (attachedImageCount < 1) return QStringLiteral("不选就用本会话里最近一张图");
  return QStringLiteral("已选 ") + QString::number(attachedImageCount) + QStringLiteral(" 张");
}

QString slotStatusText(const SceneSlot& slot, bool filled) {
  if (filled) return QStringLiteral("已选");
  return slot.hint.isEmpty() ? QStringLiteral("未选") : slot.hint;
}

std::optional<QString> missingSummary(const ForcedSkill& skill, const ParamValues& values,
                                      const QSet<QString>& filledSlots) {
  QStringList labels;
  for (const SceneSlot& slot : skill.sourceSlots)
    if (slot.required && !filledSlots.contains(slot.key)) labels.append(slot.label);
  for (const SceneParam& param : skill.params)
    if (param.required && values.value(param.key).isEmpty()) labels.append(param.label);
  if (labels.isEmpty()) return std::nullopt;
  const QString sep = QStringLiteral("、");
  if (labels.size() <= 2) return QStringLiteral("还差：") + labels.join(sep);
  return QStringLiteral("还差：") + labels.mid(0, 2).join(sep) + QStringLiteral(" 等 ") +
         QString::number(labels.size()) + QStringLiteral(" 项");
}

QString slotLabel(const std::optional<ForcedSkill>& skill, const QString& slotKey) {
  if (skill) {
    for (const SceneSlot& slot : skill->sourceSlots)
      if (slot.key == slotKey) return slot.label;
  }
  return QStringLiteral("素材图");
}

// ---- When the form shows -----------------------------------------------------------------------

bool showsPanel(const ForcedSkill& skill) {
  return !skill.params.isEmpty() || !skill.sourceImage.isEmpty() || !skill.sourceSlots.isEmpty();
}

bool showsFoldButton(const ForcedSkill& skill) {
  return !skill.params.isEmpty() || !skill.sourceImage.isEmpty();
}

int maxBodyHeight(int columnHeight) {
  if (columnHeight <= 0) return 360;
  return std::clamp(columnHeight / 2, 140, 360);
}

// ---- Dynamic options ---------------------------------------------------------------------------

bool hasDynamicParams(const ForcedSkill& skill) {
  return std::any_of(skill.params.cbegin(), skill.params.cend(), [](const SceneParam& param) {
    return param.control == QLatin1String("enum_dynamic");
  });
}

QString dynamicLoadKey(const ForcedSkill& skill) {
  return skill.id + QLatin1Char('|') + skill.sessionId.value_or(QString());
}

DynamicState stateAfterAnswer(const DynamicOptions& options, bool needsLogin) {
  if (!options.isEmpty()) return DynamicState::ready;
  return needsLogin ? DynamicState::needsLogin : DynamicState::unavailable;
}

void applyDynamicDefaults(ParamValues& values, const QHash<QString, QString>& defaults) {
  for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
    if (values.value(it.key()).isEmpty()) values.insert(it.key(), {it.value()});
}

// ---- File parameters ---------------------------------------------------------------------------

QStringList fileNameFilters(const SceneParam& param) {
  if (param.accept.isEmpty()) return {};
  const QMimeDatabase mimes;
  QStringList patterns;
  for (const QString& entry : param.accept) {
    const QString extension = entry.startsWith(u'.') ? entry.mid(1) : entry;
    if (extension.isEmpty()) return {};
    const QString pattern = QStringLiteral("*.") + extension.toLower();
    const QList<QMimeType> types = mimes.mimeTypesForFileName(QStringLiteral("x") + pattern.mid(1));
    if (types.isEmpty()) return {};
    patterns.append(pattern);
  }
  return {patterns.join(u' ')};
}

}  // namespace SkillParamRules
