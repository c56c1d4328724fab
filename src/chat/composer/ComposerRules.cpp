#include "chat/composer/ComposerRules.h"

#include "chat/composer/ComposerLookup.h"
#include "chat/engine/StreamCharacters.h"

#include <QDateTime>

namespace ComposerRules {

namespace {

bool isBlank(QChar c) {
  return c.isSpace() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

QStringList nonEmpty(const QStringList& values) {
  QStringList kept;
  for (const QString& value : values)
    if (!value.isEmpty()) kept.append(value);
  return kept;
}

// A short text of the chosen values for a skill whose parameters take no part in a sentence.
QString valueSummary(const ForcedSkill& skill, const ParamValues& values,
                     const DynamicOptions& dynamicOptions) {
  return ComposerLookup::valueSummary(skill, values, dynamicOptions, QDateTime::currentDateTime());
}

}  // namespace

qsizetype characterCount(const QString& text) {
  return StreamCharacters::count(text);
}

QString trimmedInput(const QString& text) {
  qsizetype start = 0;
  qsizetype end = text.size();
  while (start < end && isBlank(text.at(start))) ++start;
  while (end > start && isBlank(text.at(end - 1))) --end;
  return text.mid(start, end - start);
}

const QStringList& greetings() {
  static const QStringList list{
      QStringLiteral("今天帮你做些什么？"),     QStringLiteral("有什么我能帮上忙的？"),
      QStringLiteral("想让我做点什么？"),       QStringLiteral("在忙什么？我来搭把手"),
      QStringLiteral("说说看，需要什么帮助？"), QStringLiteral("今天想完成什么？"),
      QStringLiteral("有什么任务交给我？"),     QStringLiteral("需要我处理点什么？"),
  };
  return list;
}

QString placeholder(const std::optional<ForcedSkill>& skill, const QString& greeting,
                    bool sessionHasFolder) {
  if (skill && !skill->promptHint.isEmpty()) return skill->promptHint;
  return greeting +
         (sessionHasFolder ? QStringLiteral("  @ 引用文件") : QStringLiteral("  @ 指定分身资料"));
}

QString skillParamText(const ForcedSkill& skill, const ParamValues& values,
                       const DynamicOptions& dynamicOptions) {
  QStringList parts;
  for (const SceneParam& param : SceneParam::makeParamFields(skill.params, values)) {
    if (!param.inSentence) continue;
    const QStringList vals = nonEmpty(values.value(param.key));
    if (vals.isEmpty()) continue;
    const QString raw = vals.join(QStringLiteral("、"));
    QStringList labels;
    for (const QString& value : vals) {
      QString label = value;
      for (const SceneParam::Option& option : param.options) {
        if (option.value == value) {
          label = option.label;
          break;
        }
      }
      labels.append(label);
    }
    const QString shown = labels.join(QStringLiteral("、"));
    if (!param.phrase.isEmpty()) {
      QString part = param.phrase;
      part.replace(QStringLiteral("{value}"), raw);
      part.replace(QStringLiteral("{label}"), shown);
      parts.append(part);
    } else {
      parts.append(param.label + QLatin1Char(' ') + shown);
    }
  }
  if (!parts.isEmpty()) return skill.paramsLead + parts.join(QStringLiteral("，"));
  const bool anyInSentence = std::any_of(skill.params.cbegin(), skill.params.cend(),
                                         [](const SceneParam& p) { return p.inSentence; });
  if (skill.params.isEmpty() || anyInSentence) return {};
  const QString summary = valueSummary(skill, values, dynamicOptions);
  return summary.isEmpty()
             ? skill.paramsLead
             : skill.paramsLead + QStringLiteral("（") + summary + QStringLiteral("）");
}

bool isSkillParamMissing(const SceneParam& param, const ParamValues& values) {
  return param.required && values.value(param.key).isEmpty();
}

bool isAnyVisibleParamMissing(const ForcedSkill& skill, const ParamValues& values) {
  const QList<SceneParam> visible = SceneParam::makeParamFields(skill.params, values);
  return std::any_of(visible.cbegin(), visible.cend(),
                     [&](const SceneParam& p) { return isSkillParamMissing(p, values); });
}

QSet<QString> filledSlotKeys(const SlotImageIds& slotIds, const QList<MessageAttachment>& pending) {
  QSet<QString> filled;
  for (auto it = slotIds.cbegin(); it != slotIds.cend(); ++it) {
    const bool stillPending =
        std::any_of(pending.cbegin(), pending.cend(),
                    [&](const MessageAttachment& a) { return a.image.id == it.value(); });
    if (stillPending) filled.insert(it.key());
  }
  return filled;
}

bool isAnyRequiredSlotMissing(const ForcedSkill& skill, const SlotImageIds& slotIds,
                              const QList<MessageAttachment>& pending) {
  const QSet<QString> filled = filledSlotKeys(slotIds, pending);
  return std::any_of(skill.sourceSlots.cbegin(), skill.sourceSlots.cend(),
                     [&](const SceneSlot& s) { return s.required && !filled.contains(s.key); });
}

QList<MessageAttachment> orderBySlots(const ForcedSkill& skill, const SlotImageIds& slotIds,
                                      const QList<MessageAttachment>& pending) {
  if (skill.sourceSlots.isEmpty()) return pending;
  QList<MessageAttachment> rest = pending;
  QList<MessageAttachment> slotted;
  for (const SceneSlot& slot : skill.sourceSlots) {
    const auto bound = slotIds.constFind(slot.key);
    if (bound == slotIds.cend()) continue;
    const auto first = std::find_if(rest.cbegin(), rest.cend(), [&](const MessageAttachment& a) {
      return a.image.id == *bound;
    });
    if (first == rest.cend()) continue;
    slotted.append(*first);
    rest.removeIf([&](const MessageAttachment& a) { return a.image.id == *bound; });
  }
  return slotted + rest;
}

std::optional<QVariantMap> forcedSkillArgs(const ForcedSkill& skill, const ParamValues& values) {
  QVariantMap args;
  for (const SceneParam& param : SceneParam::makeParamFields(skill.params, values)) {
    const QStringList vals = nonEmpty(values.value(param.key));
    if (vals.isEmpty()) continue;
    if (param.control == QLatin1String("multi"))
      args.insert(param.key, vals);
    else
      args.insert(param.key, vals.constFirst());
  }
  if (args.isEmpty()) return std::nullopt;
  return args;
}

QString mentionedFileBlocks(const QList<std::pair<MentionedFile, std::optional<QString>>>& files) {
  QStringList blocks;
  for (const auto& [file, content] : files) {
    if (!content) continue;
    blocks.append(QStringLiteral("--- @") + file.name + QStringLiteral(" ---\n") + *content);
  }
  return blocks.join(QStringLiteral("\n\n"));
}

std::variant<Blocked, Send> decideSend(const SendInput& input) {
  QString text = trimmedInput(input.inputText);
  if (input.isPending) {
    return Blocked{QStringLiteral("发送被拦：上一轮还在进行（isPending）text.len=") +
                       QString::number(characterCount(text)),
                   false};
  }
  const std::optional<ForcedSkill>& skill = input.skill;
  if (text.isEmpty() && skill && !skill->paramsLead.isEmpty() && !skill->promptRequired)
    text = skillParamText(*skill, input.paramValues, input.dynamicOptions);
  if (text.isEmpty() && input.pending.isEmpty())
    return Blocked{QStringLiteral("发送被拦：输入为空且没有附件"), false};
  if (skill) {
    const bool paramMissing = isAnyVisibleParamMissing(*skill, input.paramValues);
    const bool slotMissing = isAnyRequiredSlotMissing(*skill, input.slotImageIds, input.pending);
    if (paramMissing || slotMissing) {
      const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
      return Blocked{QStringLiteral("发送被拦：指定技能 ") + skill->id +
                         QStringLiteral(" 缺必填 param=") + flag(paramMissing) +
                         QStringLiteral(" slot=") + flag(slotMissing),
                     true};
    }
  }
  QList<MessageAttachment> attachments =
      skill ? orderBySlots(*skill, input.slotImageIds, input.pending) : input.pending;
  return Send{text, attachments};
}

QString mergeRestoredText(const QString& current, const QString& restored) {
  if (current.isEmpty()) return restored;
  if (restored.isEmpty() || restored == current) return current;
  return current + QStringLiteral("\n\n") + restored;
}

QList<MessageAttachment> prependNew(const QList<MessageAttachment>& pending,
                                    const QList<MessageAttachment>& restored) {
  QList<MessageAttachment> front;
  for (const MessageAttachment& a : restored) {
    const auto sameId = [&](const MessageAttachment& p) { return p.image.id == a.image.id; };
    if (std::none_of(pending.cbegin(), pending.cend(), sameId) &&
        std::none_of(front.cbegin(), front.cend(), sameId))
      front.append(a);
  }
  return front + pending;
}

QList<MessageAttachment> mergeExternal(const QList<MessageAttachment>& pending,
                                       const QList<MessageAttachment>& incoming) {
  QList<MessageAttachment> fresh;
  for (const MessageAttachment& a : incoming) {
    const auto sameId = [&](const MessageAttachment& p) { return p.image.id == a.image.id; };
    if (std::none_of(pending.cbegin(), pending.cend(), sameId)) fresh.append(a);
  }
  qsizetype leading = 0;
  while (leading < pending.size() && pending.at(leading).assetRef) ++leading;
  QList<MessageAttachment> merged = pending.mid(0, leading);
  for (const MessageAttachment& a : fresh)
    if (a.assetRef) merged.append(a);
  merged += pending.mid(leading);
  for (const MessageAttachment& a : fresh)
    if (!a.assetRef) merged.append(a);
  return merged;
}

std::optional<QString> takeHandoff(const QString& current, const QString& lastInjected,
                                   const QString& handoff) {
  if (current.isEmpty() || current == lastInjected) return handoff;
  return std::nullopt;
}

QString consumeSlashQuery(const QString& current, const QString& query) {
  return current == query ? QString() : current;
}

}  // namespace ComposerRules
