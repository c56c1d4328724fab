#include "chat/composer/ComposerLookup.h"

#include "chat/composer/ComposerRules.h"
#include "chat/sessions/SelectableModel.h"
#include "core/TrimSpacesAndTabs.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace ComposerLookup {

namespace {

// Whole characters, so a CR LF pair or a combined letter is one step.
QStringList graphemes(const QString& text) {
  QStringList out;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() >= 0) {
    out.append(text.mid(start, finder.position() - start));
    start = finder.position();
  }
  return out;
}

std::optional<QString> queryAfter(const QString& text, qsizetype markAt) {
  const QString rest = text.mid(markAt + 1);
  for (const QString& ch : graphemes(rest)) {
    if (ch == QLatin1String(" ") || ch == QLatin1String("\n")) return std::nullopt;
  }
  return rest;
}

// The first `count` whole characters followed by "…" when the text is longer.
QString shortened(const QString& text, qsizetype count) {
  if (ComposerRules::characterCount(text) <= count) return text;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype cut = 0;
  for (qsizetype i = 0; i < count && finder.toNextBoundary() >= 0; ++i) cut = finder.position();
  return text.left(cut) + QStringLiteral("…");
}

QString transliterate(const QString& name) {
  static std::unique_ptr<icu::Transliterator> translit = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
        "Han-Latin; NFD; [:Nonspacing Mark:] Remove; NFC; Lower", UTRANS_FORWARD, status));
    if (U_FAILURE(status)) made.reset();
    return made;
  }();
  if (!translit) return name.toLower();
  icu::UnicodeString text(reinterpret_cast<const char16_t*>(name.utf16()),
                          static_cast<int32_t>(name.size()));
  translit->transliterate(text);
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QDateTime atLocal(const QDate& day, const QTime& time) {
  return QDateTime(day, time);
}

}  // namespace

std::optional<QString> fileMentionQuery(const QString& text) {
  const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return std::nullopt;
  return queryAfter(text, at);
}

std::optional<QString> slashQuery(const QString& text) {
  if (!text.startsWith(QLatin1Char('/'))) return std::nullopt;
  return queryAfter(text, 0);
}

std::optional<QString> personaMentionQuery(const QString& text) {
  const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return std::nullopt;
  if (at > 0 && !text.at(at - 1).isSpace()) return std::nullopt;
  const QString rest = text.mid(at + 1);
  if (std::any_of(rest.cbegin(), rest.cend(), [](QChar c) { return c.isSpace(); }))
    return std::nullopt;
  return rest;
}

QString insertPersonaDocText(const QString& text) {
  if (!personaMentionQuery(text)) return text;
  return text.left(text.lastIndexOf(QLatin1Char('@')));
}

QString confirmFileMentionText(const QString& text, const QString& name) {
  const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
  if (at < 0) return text;
  return text.left(at) + QLatin1Char('@') + name + QLatin1Char(' ');
}

QString removeFileMentionText(const QString& text, const QString& name) {
  QString out = text;
  out.replace(QLatin1Char('@') + name + QLatin1Char(' '), QString());
  out.replace(QLatin1Char('@') + name, QString());
  return out;
}

std::pair<QString, QString> pinyinSearchKeys(const QString& name) {
  static QHash<QString, std::pair<QString, QString>> cache;
  if (const auto found = cache.constFind(name); found != cache.cend()) return *found;
  static const QRegularExpression separators(QStringLiteral("[ \\-_/]+"));
  const QStringList pieces = transliterate(name).split(separators, Qt::SkipEmptyParts);
  QString full;
  QString initials;
  for (const QString& piece : pieces) {
    full += piece;
    initials += piece.at(0);
  }
  std::pair<QString, QString> keys{full, initials};
  cache.insert(name, keys);
  return keys;
}

std::optional<int> skillMatchScore(const SceneHallItem& item, const QString& query) {
  const QString name = item.name.toLower();
  const auto [full, initials] = pinyinSearchKeys(item.name);
  if (name.startsWith(query)) return 100;
  if (initials.startsWith(query)) return 92;
  if (full.startsWith(query)) return 90;
  if (name.contains(query)) return 80;
  if (initials.contains(query)) return 70;
  if (full.contains(query)) return 68;
  if (item.skill.toLower().contains(query)) return 55;
  if (item.desc.toLower().contains(query)) return 30;
  return std::nullopt;
}

QList<SceneHallItem> rankSkills(const QList<SceneHallItem>& items, const QString& search,
                                int limit) {
  const QString query = trimmedSpacesAndTabs(search.toLower());
  QList<std::pair<int, SceneHallItem>> scored;
  for (const SceneHallItem& item : items) {
    if (query.isEmpty()) {
      scored.append({0, item});
    } else if (const auto score = skillMatchScore(item, query)) {
      scored.append({*score, item});
    }
  }
  std::stable_sort(scored.begin(), scored.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second.usage > b.second.usage;
  });
  QList<SceneHallItem> out;
  for (const auto& entry : scored) {
    if (out.size() >= limit) break;
    out.append(entry.second);
  }
  return out;
}

QList<SceneHallItem> postActionFirst(const QList<SceneHallItem>& items, bool hasMessages) {
  if (!hasMessages) return items;
  QList<SceneHallItem> out = items;
  std::stable_partition(out.begin(), out.end(),
                        [](const SceneHallItem& item) { return item.postAction; });
  return out;
}

QString formatSkillDateTime(const QDateTime& date) {
  return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

std::optional<QDateTime> parseDateValue(const QString& value) {
  if (value.isEmpty()) return std::nullopt;
  for (const QString& format : {QStringLiteral("yyyy-MM-dd HH:mm:ss"),
                                QStringLiteral("yyyy-MM-dd HH:mm"), QStringLiteral("yyyy-MM-dd")}) {
    const QDateTime date = QLocale::c().toDateTime(value, format);
    if (date.isValid()) return date;
  }
  return std::nullopt;
}

QString resolveDateDefault(const SceneParam& param, const QDateTime& now) {
  static const QString today = QStringLiteral("@today");
  if (!param.defaultValue.startsWith(today)) return param.defaultValue;
  const QStringList pieces =
      trimmedSpacesAndTabs(param.defaultValue.mid(today.size())).split(u':', Qt::SkipEmptyParts);
  QList<int> numbers;
  for (const QString& piece : pieces) {
    bool ok = false;
    const int n = piece.toInt(&ok, 10);
    if (ok) numbers.append(n);
  }
  if (numbers.size() < 2) return {};
  const QTime time(numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 0);
  if (!time.isValid()) return {};
  const QDateTime date = atLocal(now.toLocalTime().date(), time);
  if (!date.isValid()) return {};
  return formatSkillDateTime(date);
}

QString dropFirstDotComponent(const QString& key) {
  if (!key.contains(u'.')) return key;
  QStringList pieces = key.split(u'.', Qt::SkipEmptyParts);
  if (!pieces.isEmpty()) pieces.removeFirst();
  return pieces.join(u'.');
}

QString clockText(const QDateTime& date) {
  const QTime time = date.toLocalTime().time();
  return QStringLiteral("%1:%2")
      .arg(time.hour(), 2, 10, QLatin1Char('0'))
      .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

QString dayTimeText(const QDateTime& date, const QDateTime& now) {
  const QDate day = date.toLocalTime().date();
  const QDate today = now.toLocalTime().date();
  if (day == today) return QStringLiteral("今天 ") + clockText(date);
  if (day == today.addDays(1)) return QStringLiteral("明天 ") + clockText(date);
  return QStringLiteral("%1月%2日 ").arg(day.month()).arg(day.day()) + clockText(date);
}

QString timeRangeText(const QDateTime& start, const QDateTime& end, const QDateTime& now) {
  if (start.toLocalTime().date() == end.toLocalTime().date())
    return dayTimeText(start, now) + QStringLiteral("–") + clockText(end);
  return dayTimeText(start, now) + QStringLiteral(" – ") + dayTimeText(end, now);
}

QString valueSummary(const ForcedSkill& skill, const ParamValues& values,
                     const DynamicOptions& dynamicOptions, const QDateTime& now) {
  QStringList parts;
  std::optional<QDateTime> pendingDate;
  std::optional<QString> pendingTime;
  const auto flush = [&] {
    if (pendingDate) parts.append(dayTimeText(*pendingDate, now));
    pendingDate.reset();
    if (pendingTime) parts.append(*pendingTime);
    pendingTime.reset();
  };
  const QString sep = QStringLiteral("、");
  // Only what the form shows goes with the turn as arguments; the summary names the same.
  for (const SceneParam& param : SceneParam::makeParamFields(skill.params, values)) {
    QStringList vals;
    for (const QString& v : values.value(param.key))
      if (!v.isEmpty()) vals.append(v);
    if (vals.isEmpty()) continue;
    const QString& control = param.control;
    if (control == QLatin1String("datetime")) {
      const auto date = parseDateValue(vals.first());
      if (!date) {
        flush();
      } else if (!pendingDate) {
        pendingDate = date;
      } else {
        parts.append(timeRangeText(*pendingDate, *date, now));
        pendingDate.reset();
      }
    } else if (control == QLatin1String("time")) {
      if (!pendingTime) {
        pendingTime = vals.first();
      } else {
        parts.append(*pendingTime + QStringLiteral("–") + vals.first());
        pendingTime.reset();
      }
    } else if (control == QLatin1String("file")) {
      flush();
      static const QString prefix = QStringLiteral("@attachment:");
      QStringList names;
      for (const QString& v : vals) names.append(v.startsWith(prefix) ? v.mid(prefix.size()) : v);
      parts.append(shortened(names.join(sep), 16));
    } else if (control == QLatin1String("enum") || control == QLatin1String("multi") ||
               control == QLatin1String("enum_dynamic")) {
      const QList<SceneParam::Option> options =
          param.options.isEmpty() ? dynamicOptions.value(param.key) : param.options;
      QStringList labels;
      for (const QString& v : vals) {
        QString label = v;
        for (const SceneParam::Option& option : options) {
          if (option.value == v) {
            label = option.label;
            break;
          }
        }
        labels.append(label);
      }
      flush();
      parts.append(labels.join(sep));
    } else {
      flush();
      parts.append(shortened(vals.join(sep), 16));
    }
  }
  flush();
  if (parts.isEmpty()) return {};
  return shortened(parts.join(QStringLiteral("，")), 48);
}

ParamValues applySkillParamDefaults(const ForcedSkill& skill, const ParamValues& values,
                                    const QDateTime& now) {
  ParamValues out;
  for (const SceneParam& param : skill.params) {
    if (values.contains(param.key)) {
      out.insert(param.key, values.value(param.key));
      continue;
    }
    const QString text = skill.prefill.contains(param.key) ? skill.prefill.value(param.key)
                                                           : resolveDateDefault(param, now);
    out.insert(param.key, text.isEmpty() ? QStringList() : QStringList{text});
  }
  return out;
}

QString currentModelId(const ModelChoice& choice) {
  if (choice.sessionModel && !choice.sessionModel->isEmpty()) return *choice.sessionModel;
  if (choice.pendingSelection && !choice.pendingSelection->isEmpty())
    return *choice.pendingSelection;
  if (choice.expertDefaultModel) return *choice.expertDefaultModel;
  return choice.serviceDefault;
}

bool isFollowingDefaultModel(const ModelChoice& choice) {
  return !(choice.sessionModel && !choice.sessionModel->isEmpty()) &&
         !(choice.pendingSelection && !choice.pendingSelection->isEmpty()) &&
         !choice.expertDefaultModel;
}

QString modelButtonText(const ModelChoice& choice, bool agentActive,
                        const QList<SelectableModel>& models) {
  if (isFollowingDefaultModel(choice))
    return agentActive ? QStringLiteral("跟随默认") : QStringLiteral("Auto");
  const QString id = currentModelId(choice);
  for (const SelectableModel& model : models)
    if (model.model == id) return model.name;
  for (const SelectableModel& model : models)
    if (model.isDefault) return model.name;
  return models.isEmpty() ? QString() : models.first().name;
}

}  // namespace ComposerLookup
