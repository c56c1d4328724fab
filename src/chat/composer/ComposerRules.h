#pragma once

#include "chat/engine/MessageAttachment.h"
#include "state/ForcedSkill.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>
#include <variant>

// The composer's rules as plain functions of its state: what a send does with the input, how
// drafts and hand-offs merge into what the composer holds, and how characters are counted.
// No widgets and no services, so each rule is tested as a table.
namespace ComposerRules {

using ParamValues = QHash<QString, QStringList>;  // parameter key → its values
using SlotImageIds = QHash<QString, QString>;     // image slot key → attachment id
using DynamicOptions = QHash<QString, QList<SceneParam::Option>>;  // loaded "enum_dynamic" options

// User-perceived characters (grapheme clusters): an emoji or a letter with its accent is one.
qsizetype characterCount(const QString& text);
// Trimmed of white space and line breaks at both ends.
QString trimmedInput(const QString& text);

// The eight greetings of the empty editor and the placeholder built on one.
const QStringList& greetings();
QString placeholder(const std::optional<ForcedSkill>& skill, const QString& greeting,
                    bool sessionHasFolder);

// The sentence that states the forced skill's chosen parameters, empty when there is none. It
// names the same visible parameters whose values go with the turn as its arguments.
QString skillParamText(const ForcedSkill& skill, const ParamValues& values,
                       const DynamicOptions& dynamicOptions = {});

// A required parameter is missing when it has no value at all (a list of only empty texts
// counts as given). Only parameters the form shows for these values count: a hidden one can
// neither be filled nor block a send.
bool isSkillParamMissing(const SceneParam& param, const ParamValues& values);
bool isAnyVisibleParamMissing(const ForcedSkill& skill, const ParamValues& values);
// Slot keys whose bound attachment is still pending.
QSet<QString> filledSlotKeys(const SlotImageIds& slotIds, const QList<MessageAttachment>& pending);
bool isAnyRequiredSlotMissing(const ForcedSkill& skill, const SlotImageIds& slotIds,
                              const QList<MessageAttachment>& pending);

// The pending attachments with those bound to the skill's slotIds first, in slot order.
QList<MessageAttachment> orderBySlots(const ForcedSkill& skill, const SlotImageIds& slotIds,
                                      const QList<MessageAttachment>& pending);
// The skill's arguments for the engine: the visible parameters with values ("multi" as a list,
// else the first value); none when no parameter has a value.
std::optional<QVariantMap> forcedSkillArgs(const ForcedSkill& skill, const ParamValues& values);

// A mentioned project file as it is appended to the sent text.
struct MentionedFile {
  QString name;
  QString path;
  friend bool operator==(const MentionedFile&, const MentionedFile&) = default;
};
// "--- @name ---\n" + content per file that has content, joined by a blank line.
QString mentionedFileBlocks(const QList<std::pair<MentionedFile, std::optional<QString>>>& files);

// What the composer holds when the user sends.
struct SendInput {
  QString inputText = {};
  QList<MessageAttachment> pending = {};
  bool isPending = false;
  std::optional<ForcedSkill> skill = {};
  ParamValues paramValues = {};
  SlotImageIds slotImageIds = {};
  DynamicOptions dynamicOptions = {};
};
// A send that stops: the log line, and whether the parameter panel opens to show what is
// missing.
struct Blocked {
  QString logLine;
  bool expandPanel = false;
};
// A send that goes on: the text before the mentioned files are added, and the attachments in
// the order the turn carries them.
struct Send {
  QString text;
  QList<MessageAttachment> attachments;
};
std::variant<Blocked, Send> decideSend(const SendInput& input);

// A restored draft meets what the composer holds: an empty composer takes the draft's text; a
// composer with text of its own keeps it and gets a different draft text after a blank line,
// so neither is lost.
QString mergeRestoredText(const QString& current, const QString& restored);
// Attachments not pending yet (by id) go in front, in their order.
QList<MessageAttachment> prependNew(const QList<MessageAttachment>& pending,
                                    const QList<MessageAttachment>& restored);
// Attachments handed over by another part of the app: asset references stay together at the
// front, each group in its order; ones already pending are skipped.
QList<MessageAttachment> mergeExternal(const QList<MessageAttachment>& pending,
                                       const QList<MessageAttachment>& incoming);

// A hand-off text: the composer's new text when it takes it (empty, or still showing the last
// hand-off unchanged), none when the user's own text stays.
std::optional<QString> takeHandoff(const QString& current, const QString& lastInjected,
                                   const QString& handoff);
// A slash skill's pick came back: the slash query is consumed only while the input still is
// that query; text typed meanwhile stays.
QString consumeSlashQuery(const QString& current, const QString& query);

}  // namespace ComposerRules
