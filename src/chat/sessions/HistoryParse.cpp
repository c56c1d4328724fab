#include "chat/sessions/HistoryParse.h"

#include "chat/engine/CardOutcomes.h"
#include "chat/engine/ConfirmActionEvent.h"
#include "chat/engine/ReplyTextCap.h"
#include "core/JsonRead.h"

#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

// Video attachments stay on the object store and play from their address.
bool historyIsVideoMime(const QString& mime) {
  static const QSet<QString> videos{
      QStringLiteral("video/mp4"),       QStringLiteral("video/quicktime"),
      QStringLiteral("video/webm"),      QStringLiteral("video/x-m4v"),
      QStringLiteral("video/x-msvideo"), QStringLiteral("video/x-matroska")};
  return videos.contains(mime.toLower());
}

// The characters after which a step that arrived mid-sentence may be shown.
bool historyEndsSentence(QChar c) {
  switch (c.unicode()) {
    case u'。':
    case u'！':
    case u'？':
    case u'!':
    case u'?':
    case u'；':
    case u';':
    case u'：':
    case u':':
    case u'…':
    case u'\n':
      return true;
    default:
      return false;
  }
}

// A fresh random UUID in ThinkingStep::newId's upper-case form, written directly: a full page
// makes thousands of ids, and these need no system entropy each.
QString historyNewId() {
  std::array<quint32, 4> words;
  QRandomGenerator::global()->fillRange(words.data(), words.size());
  std::array<uchar, 16> bytes;
  std::memcpy(bytes.data(), words.data(), bytes.size());
  bytes[6] = static_cast<uchar>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<uchar>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char digits[] = "0123456789ABCDEF";
  QString id(36, Qt::Uninitialized);
  QChar* out = id.data();
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = QLatin1Char('-');
    *out++ = QLatin1Char(digits[bytes[i] >> 4]);
    *out++ = QLatin1Char(digits[bytes[i] & 0x0F]);
  }
  return id;
}

ContentBlock historyBlock(ContentBlockType type, const QString& text) {
  return {.id = historyNewId(), .type = type, .text = text};
}

// Start times before 2001 are placeholders of the service, not times.
constexpr double kHistoryEarliestStartMSecs = 978307200000.0;
constexpr double kHistoryMaxElapsedSeconds = 7200.0;

std::optional<double> historyFiniteNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  if (!std::isfinite(number)) return std::nullopt;
  return number;
}

struct HistoryStepTiming {
  std::optional<QDateTime> start;
  std::optional<double> durationSeconds;
};

HistoryStepTiming historyStepTiming(const QJsonObject& entry) {
  const std::optional<double> started =
      historyFiniteNumber(entry.value(QStringLiteral("started_at_ms")));
  if (!started || *started <= kHistoryEarliestStartMSecs) return {};
  HistoryStepTiming timing;
  timing.start = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(*started), Qt::UTC);
  const std::optional<double> duration =
      historyFiniteNumber(entry.value(QStringLiteral("duration_ms")));
  if (duration && *duration >= 0) timing.durationSeconds = *duration / 1000.0;
  return timing;
}

std::optional<QString> historySummary(const QJsonObject& entry) {
  const std::optional<QString> summary = JsonRead::string(entry, QStringLiteral("display_summary"));
  if (!summary) return std::nullopt;
  const QString trimmed = summary->trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

// The parts of a tool step that both the step list and the tool block take from an entry.
ThinkingStep historyToolStep(const QJsonObject& entry, ThinkingStepType type,
                             const QDateTime& now) {
  const HistoryStepTiming timing = historyStepTiming(entry);
  return {.id = historyNewId(),
          .type = type,
          .content = {},
          .toolId = JsonRead::string(entry, QStringLiteral("tool_id")),
          .toolName = JsonRead::string(entry, QStringLiteral("tool_name")),
          .toolInput = JsonRead::object(entry, QStringLiteral("tool_input")),
          .toolResult = JsonRead::string(entry, QStringLiteral("tool_result")),
          .status = StepStatus::completed,
          .timestamp = timing.start.value_or(now),
          .durationSeconds = timing.durationSeconds,
          .displaySummary = historySummary(entry),
          .progressText = std::nullopt,
          .etaSeconds = std::nullopt};
}

std::optional<ThinkingStepType> historyStepType(const QString& type) {
  if (type == QLatin1String("thinking")) return ThinkingStepType::thinking;
  if (type == QLatin1String("tool_call")) return ThinkingStepType::toolCall;
  if (type == QLatin1String("tool_result")) return ThinkingStepType::toolResult;
  return std::nullopt;
}

ThinkingStep historyStepFromEntry(const QJsonObject& entry, ThinkingStepType type,
                                  const QDateTime& now) {
  ThinkingStep step = historyToolStep(entry, type, now);
  step.content = JsonRead::stringOr(entry, QStringLiteral("content"));
  // A step the service still lists as running ended with the turn that the history holds.
  if (JsonRead::string(entry, QStringLiteral("status")) == QLatin1String("failed"))
    step.status = StepStatus::failed;
  return step;
}

void historyAppendText(const QString& text, QList<ContentBlock>& blocks) {
  if (!blocks.isEmpty() && blocks.constLast().type == ContentBlockType::text)
    blocks.last().text += text;
  else
    blocks.append(historyBlock(ContentBlockType::text, text));
}

// The steps and the blocks of one activity log, read in one pass: a full page holds thousands
// of entries.
struct HistoryActivity {
  QList<ThinkingStep> steps;
  QList<ContentBlock> blocks;
};

void historyAddText(const QString& text, QList<ContentBlock>& output,
                    QList<ContentBlock>& deferred) {
  if (text.isEmpty()) return;
  const auto end = deferred.isEmpty()
                       ? text.cend()
                       : std::find_if(text.cbegin(), text.cend(), historyEndsSentence);
  if (end == text.cend()) {
    historyAppendText(text, output);
    return;
  }
  const qsizetype cut = (end - text.cbegin()) + 1;
  historyAppendText(text.left(cut), output);
  output.append(deferred);
  deferred.clear();
  if (cut < text.size()) output.append(historyBlock(ContentBlockType::text, text.mid(cut)));
}

void historyAddThinking(const QString& text, QList<ContentBlock>& output,
                        QList<ContentBlock>& deferred) {
  if (text.isEmpty()) return;
  QList<ContentBlock>& target = deferred.isEmpty() ? output : deferred;
  if (!target.isEmpty() && target.constLast().type == ContentBlockType::thinking)
    target.last().text += text;
  else if (deferred.isEmpty() && !output.isEmpty() &&
           output.constLast().type == ContentBlockType::text)
    deferred.append(historyBlock(ContentBlockType::thinking, text));
  else
    target.append(historyBlock(ContentBlockType::thinking, text));
}

// Where the reply's cards came from: its session, its message and when it was answered (none
// when the row gives no time).
struct HistoryCardOrigin {
  QString sessionId;
  QString msgId;
  QDateTime receivedAt;
};

// The card of the changes a local call's run held, when the step's result (the app's reply)
// lists them; none when the log already gave the reply one for that store.
std::optional<ContentBlock> historyHeldCard(const ThinkingStep& step,
                                            const HistoryCardOrigin& origin,
                                            QSet<QString>& stores) {
  if (!step.toolResult || origin.msgId.isEmpty()) return std::nullopt;
  const std::optional<HeldChangesData> held = HeldChangesData::fromReply(*step.toolResult);
  if (!held || stores.contains(held->id)) return std::nullopt;
  stores.insert(held->id);
  ContentBlock block = ContentBlock::makeHeldChanges(*held);
  block.id = historyNewId();
  block.cardSessionId = origin.sessionId;
  block.cardMessageId = origin.msgId;
  block.cardFromHistory = true;
  return block;
}

HistoryActivity historyActivity(const QList<QJsonObject>& entries, const QDateTime& now,
                                const HistoryCardOrigin& origin = {}) {
  HistoryActivity activity;
  QList<ContentBlock>& output = activity.blocks;
  // Thinking and tool blocks that arrived while a sentence was still open; they follow it.
  QList<ContentBlock> deferred;
  int cards = 0;
  QSet<QString> heldStores;
  for (const QJsonObject& entry : entries) {
    const QString type = JsonRead::stringOr(entry, QStringLiteral("type"));
    if (type == QLatin1String("text")) {
      historyAddText(JsonRead::stringOr(entry, QStringLiteral("content")), output, deferred);
      continue;
    }
    if (type == QLatin1String("confirm_action")) {
      // A confirmation card as it streamed, after the blocks held before it. Its handle and the
      // action it asks for make its key in the book of card decisions, the streamed copy's too,
      // so a decided card reads decided on every page. A row with no time leaves the card
      // undated: nothing says it was asked for lately, so it never waits (dated at this reading,
      // it would offer 确认 afresh at every reading).
      const std::optional<ConfirmActionData> card =
          ConfirmActionEvent::read(entry, origin.receivedAt);
      if (!card || origin.msgId.isEmpty()) continue;
      output.append(std::exchange(deferred, {}));
      ContentBlock block = ContentBlock::makeConfirmAction(*card);
      block.id = CardOutcomes::historyCardBlockId(origin.msgId, cards++);
      block.cardSessionId = origin.sessionId;
      block.cardMessageId = origin.msgId;
      block.cardFromHistory = true;
      output.append(std::move(block));
      continue;
    }
    const std::optional<ThinkingStepType> stepType = historyStepType(type);
    if (!stepType) continue;
    const ThinkingStep step = historyStepFromEntry(entry, *stepType, now);
    activity.steps.append(step);
    if (*stepType == ThinkingStepType::thinking) {
      historyAddThinking(step.content, output, deferred);
    } else if (*stepType == ThinkingStepType::toolCall) {
      // The block shows the call itself, finished, whatever became of the step.
      ThinkingStep shown = step;
      shown.id = historyNewId();
      shown.content.clear();
      shown.status = StepStatus::completed;
      ContentBlock block{.id = historyNewId(), .type = ContentBlockType::tool, .toolStep = shown};
      QList<ContentBlock>& into =
          output.isEmpty() || output.constLast().type != ContentBlockType::text ? output : deferred;
      into.append(std::move(block));
      if (std::optional<ContentBlock> held = historyHeldCard(step, origin, heldStores))
        into.append(std::move(*held));
    } else if (std::optional<ContentBlock> held = historyHeldCard(step, origin, heldStores)) {
      // A result entry of its own: its card takes the place a call's block would.
      QList<ContentBlock>& into =
          output.isEmpty() || output.constLast().type != ContentBlockType::text ? output : deferred;
      into.append(std::move(*held));
    }
  }
  output.append(deferred);
  return activity;
}

FreeformMeta::Provenance historyProvenance(const QJsonObject& object) {
  return {JsonRead::stringOr(object, QStringLiteral("caption")),
          JsonRead::stringOr(object, QStringLiteral("time_range")),
          JsonRead::stringOr(object, QStringLiteral("filters")),
          JsonRead::integer(object, QStringLiteral("row_count")).value_or(0),
          JsonRead::boolean(object, QStringLiteral("perm_enforced")).value_or(false)};
}

// The text elements of the anchor's "match" list; none when that leaves nothing.
std::optional<QStringList> historyRowAnchor(const QJsonObject& attachment) {
  const std::optional<QJsonObject> anchor =
      JsonRead::object(attachment, QStringLiteral("row_anchor"));
  if (!anchor) return std::nullopt;
  const std::optional<QJsonArray> match = JsonRead::array(*anchor, QStringLiteral("match"));
  if (!match) return std::nullopt;
  QStringList texts;
  for (const QJsonValue& element : *match)
    if (element.isString()) texts.append(element.toString());
  if (texts.isEmpty()) return std::nullopt;
  return texts;
}

std::optional<QString> historyNonEmpty(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  return text;
}

// An attachment row joins the message stored just before it: shown at once when its bytes came
// inline, as a card when only its name is known, or listed for download from the object store.
void historyAttach(const QString& role, const QString& content, ChatMessage& message,
                   QList<PendingAttachmentDownload>& downloads) {
  const std::optional<QJsonObject> attachment = JsonRead::parseObject(content.toUtf8());
  if (!attachment) return;
  const bool isImageRow = role == QLatin1String("image");
  MessageAttachment::Source source;
  source.mimeType = JsonRead::string(*attachment, QStringLiteral("media_type"))
                        .value_or(isImageRow ? QStringLiteral("image/png")
                                             : QStringLiteral("application/octet-stream"));
  source.fileName = JsonRead::string(*attachment, QStringLiteral("file_name"));
  source.localPath = historyNonEmpty(JsonRead::string(*attachment, QStringLiteral("local_path")));
  const std::optional<qint64> size = JsonRead::integer(*attachment, QStringLiteral("size"));
  if (size && *size >= 1) source.remoteSize = size;
  source.rowAnchor = historyRowAnchor(*attachment);

  if (const auto ossUrl =
          historyNonEmpty(JsonRead::string(*attachment, QStringLiteral("oss_url")))) {
    if (historyIsVideoMime(source.mimeType)) {
      source.ossUrl = ossUrl;
      message.images.append(MessageAttachment::make(source));
    } else {
      downloads.append({message.id, *ossUrl, source.mimeType, source.fileName, source.localPath,
                        source.remoteSize, source.rowAnchor});
    }
    return;
  }
  if (const auto inlineData = JsonRead::string(*attachment, QStringLiteral("image_data"))) {
    const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
        inlineData->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
      source.data = *decoded;
      message.images.append(MessageAttachment::make(source));
      return;
    }
  }
  if (!isImageRow && (source.localPath || source.fileName))
    message.images.append(MessageAttachment::make(source));
}

// The parts every row has; none when one of them is missing or not text.
struct HistoryRowKeys {
  QString id;
  QString role;
  QString content;
};

std::optional<HistoryRowKeys> historyRowKeys(const QJsonObject& row) {
  std::optional<QString> id = JsonRead::string(row, QStringLiteral("msg_id"));
  std::optional<QString> role = JsonRead::string(row, QStringLiteral("role"));
  std::optional<QString> content = JsonRead::string(row, QStringLiteral("content"));
  if (!id || !role || !content) return std::nullopt;
  return HistoryRowKeys{std::move(*id), std::move(*role), std::move(*content)};
}

ChatMessage historyMessage(const QJsonObject& row, const HistoryRowKeys& keys) {
  ChatMessage message;
  message.id = keys.id;
  message.role =
      keys.role == QLatin1String("user") ? ChatMessage::Role::user : ChatMessage::Role::assistant;
  message.text = keys.content;
  // A history row is held to the same cap as a streamed reply, so a reply cut while it streamed
  // does not come back whole when the conversation is opened again.
  message.truncated = cutToReplyTextCap(message.text);
  message.model = JsonRead::string(row, QStringLiteral("model"));
  return message;
}

void historyFillAnswer(const QJsonObject& row, ChatMessage& message, const QDateTime& now,
                       const QString& sessionId, const std::optional<QDateTime>& answeredAt) {
  message.freeformMeta = HistoryParse::freeformMeta(row.value(QStringLiteral("meta")));
  message.serverMsgId = message.id;
  message.rating = static_cast<int>(JsonRead::integer(row, QStringLiteral("rating")).value_or(0));
  const std::optional<QList<QJsonObject>> entries =
      JsonRead::objectList(row.value(QStringLiteral("thinking_steps")));
  if (!entries || entries->isEmpty()) return;
  HistoryActivity activity =
      historyActivity(*entries, now, {sessionId, message.id, answeredAt.value_or(QDateTime())});
  message.thinkingSteps = std::move(activity.steps);
  message.contentBlocks = std::move(activity.blocks);
  const bool hasText =
      std::any_of(message.contentBlocks.cbegin(), message.contentBlocks.cend(),
                  [](const ContentBlock& block) { return block.type == ContentBlockType::text; });
  // An answer whose log holds only activity still shows its final text, after the activity.
  if (!hasText && !message.text.isEmpty() && !message.contentBlocks.isEmpty())
    message.contentBlocks.append(historyBlock(ContentBlockType::text, message.text));
}

}  // namespace

std::optional<QJsonArray> HistoryParse::rows(const QByteArray& body) {
  if (body.isEmpty()) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isArray()) return std::nullopt;
  const QJsonArray rows = document.array();
  const bool allObjects =
      std::all_of(rows.begin(), rows.end(), [](const QJsonValue& row) { return row.isObject(); });
  if (!allObjects) return std::nullopt;
  return rows;
}

HistoryPage HistoryParse::page(const QJsonArray& rows, const QDateTime& now,
                               const QString& sessionId) {
  HistoryPage page;
  page.rowCount = rows.size();
  std::optional<QDateTime> lastUserTime;
  for (qsizetype i = rows.size() - 1; i >= 0; --i) {
    const QJsonValue value = rows.at(i);
    if (!value.isObject()) continue;
    const QJsonObject row = value.toObject();
    const std::optional<HistoryRowKeys> keys = historyRowKeys(row);
    if (!keys) continue;
    if (keys->role == QLatin1String("image") || keys->role == QLatin1String("file")) {
      // The oldest row of a page has no message before it here, even when the older page has.
      if (page.messages.isEmpty()) continue;
      historyAttach(keys->role, keys->content, page.messages.last(), page.downloads);
      continue;
    }
    ChatMessage message = historyMessage(row, *keys);
    const std::optional<QDateTime> time =
        serverDateIfPresent(JsonRead::string(row, QStringLiteral("created_at")));
    message.timestamp = time.value_or(now);
    if (message.role == ChatMessage::Role::user) {
      lastUserTime = time;
    } else {
      // Only the first answer after a question gets the time it took.
      message.elapsedSeconds = elapsedSinceUser(lastUserTime, time);
      lastUserTime.reset();
      historyFillAnswer(row, message, now, sessionId, time);
    }
    page.messages.append(std::move(message));
  }
  return page;
}

std::optional<QDateTime> HistoryParse::serverDateIfPresent(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  // "YYYY-MM-DDTHH:MM:SS", optional ".fff...", then "Z" or "+HH:MM" / "-HH:MM"; read by hand,
  // since a page reads one per row.
  const QString& t = *text;
  const auto number = [&t](qsizetype at, qsizetype length) {
    int value = 0;
    for (qsizetype i = at; i < at + length; ++i) {
      if (i >= t.size() || t[i].unicode() < '0' || t[i].unicode() > '9') return -1;
      value = value * 10 + (t[i].unicode() - '0');
    }
    return value;
  };
  const auto isAt = [&t](qsizetype at, char c) { return at < t.size() && t[at] == QLatin1Char(c); };
  if (t.size() < 20 || !isAt(4, '-') || !isAt(7, '-') || !isAt(10, 'T') || !isAt(13, ':') ||
      !isAt(16, ':'))
    return std::nullopt;
  const QDate date(number(0, 4), number(5, 2), number(8, 2));
  qsizetype at = 19;
  int msecs = 0;
  if (isAt(at, '.')) {
    const qsizetype start = ++at;
    while (at < t.size() && t[at].unicode() >= '0' && t[at].unicode() <= '9') ++at;
    if (at == start) return std::nullopt;
    // Fractional seconds beyond milliseconds are cut off.
    const QString fraction =
        t.mid(start, 3) + QString(3 - std::min<qsizetype>(3, at - start), u'0');
    msecs = fraction.toInt();
  }
  const QTime time(number(11, 2), number(14, 2), number(17, 2), msecs);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offsetSeconds = 0;
  if (isAt(at, 'Z') && at + 1 == t.size()) {
    offsetSeconds = 0;
  } else if ((isAt(at, '+') || isAt(at, '-')) && at + 6 == t.size() && isAt(at + 3, ':')) {
    const int hours = number(at + 1, 2);
    const int minutes = number(at + 4, 2);
    if (hours < 0 || hours > 23 || minutes < 0 || minutes > 59) return std::nullopt;
    offsetSeconds = (hours * 3600 + minutes * 60) * (isAt(at, '-') ? -1 : 1);
  } else {
    return std::nullopt;
  }
  const qint64 local = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
  return QDateTime::fromMSecsSinceEpoch(local - qint64(offsetSeconds) * 1000, Qt::UTC);
}

QDateTime HistoryParse::serverDate(const std::optional<QString>& text, const QDateTime& now) {
  return serverDateIfPresent(text).value_or(now);
}

std::optional<double> HistoryParse::elapsedSinceUser(
    const std::optional<QDateTime>& userTime, const std::optional<QDateTime>& assistantTime) {
  if (!userTime || !assistantTime) return std::nullopt;
  const double seconds = static_cast<double>(userTime->msecsTo(*assistantTime)) / 1000.0;
  if (seconds <= 0 || seconds > kHistoryMaxElapsedSeconds) return std::nullopt;
  return seconds;
}

QList<ThinkingStep> HistoryParse::stepsFromHistory(const QList<QJsonObject>& entries,
                                                   const QDateTime& now) {
  return historyActivity(entries, now).steps;
}

QList<ContentBlock> HistoryParse::blocksFromHistory(const QList<QJsonObject>& entries,
                                                    const QDateTime& now) {
  return historyActivity(entries, now).blocks;
}

std::optional<FreeformMeta> HistoryParse::freeformMeta(const QJsonValue& meta) {
  if (!meta.isObject()) return std::nullopt;
  const QJsonObject object = meta.toObject();
  if (JsonRead::string(object, QStringLiteral("cdo_result_tier")) != QLatin1String("non_preset"))
    return std::nullopt;
  FreeformMeta result;
  result.tier = QStringLiteral("non_preset");
  result.needsVerification =
      JsonRead::boolean(object, QStringLiteral("needs_verification")).value_or(true);
  if (const auto provenances =
          JsonRead::objectList(object.value(QStringLiteral("query_provenances"))))
    for (const QJsonObject& provenance : *provenances)
      result.provenances.append(historyProvenance(provenance));
  return result;
}

bool HistoryParse::hasStepTiming(const ChatMessage& message) {
  return std::any_of(message.contentBlocks.cbegin(), message.contentBlocks.cend(),
                     [](const ContentBlock& block) {
                       return block.toolStep && block.toolStep->durationSeconds.has_value();
                     });
}
