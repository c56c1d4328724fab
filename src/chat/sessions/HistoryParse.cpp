#include "chat/sessions/HistoryParse.h"

#include "core/JsonRead.h"

#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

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
  static const QString ends = QStringLiteral("。！？!?；;：:…\n");
  return ends.contains(c);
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
  ThinkingStep step;
  step.type = type;
  step.toolId = JsonRead::string(entry, QStringLiteral("tool_id"));
  step.toolName = JsonRead::string(entry, QStringLiteral("tool_name"));
  step.toolInput = JsonRead::object(entry, QStringLiteral("tool_input"));
  step.toolResult = JsonRead::string(entry, QStringLiteral("tool_result"));
  step.status = StepStatus::completed;
  step.timestamp = timing.start.value_or(now);
  step.durationSeconds = timing.durationSeconds;
  step.displaySummary = historySummary(entry);
  return step;
}

std::optional<ThinkingStep> historyStepFromEntry(const QJsonObject& entry, const QDateTime& now) {
  const QString type = JsonRead::stringOr(entry, QStringLiteral("type"));
  ThinkingStepType stepType;
  if (type == QLatin1String("thinking"))
    stepType = ThinkingStepType::thinking;
  else if (type == QLatin1String("tool_call"))
    stepType = ThinkingStepType::toolCall;
  else if (type == QLatin1String("tool_result"))
    stepType = ThinkingStepType::toolResult;
  else
    return std::nullopt;
  ThinkingStep step = historyToolStep(entry, stepType, now);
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
    blocks.append(ContentBlock::makeText(text));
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
void historyAttach(const QJsonObject& row, const QString& role, ChatMessage& message,
                   QList<PendingAttachmentDownload>& downloads) {
  const std::optional<QJsonObject> attachment =
      JsonRead::parseObject(JsonRead::stringOr(row, QStringLiteral("content")).toUtf8());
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

ChatMessage historyMessage(const QJsonObject& row, const QString& role, const QDateTime& now) {
  ChatMessage message;
  message.id = JsonRead::stringOr(row, QStringLiteral("msg_id"));
  message.role =
      role == QLatin1String("user") ? ChatMessage::Role::user : ChatMessage::Role::assistant;
  message.text = JsonRead::stringOr(row, QStringLiteral("content"));
  message.timestamp =
      HistoryParse::serverDate(JsonRead::string(row, QStringLiteral("created_at")), now);
  message.model = JsonRead::string(row, QStringLiteral("model"));
  return message;
}

void historyFillAnswer(const QJsonObject& row, ChatMessage& message, const QDateTime& now) {
  message.freeformMeta = HistoryParse::freeformMeta(row.value(QStringLiteral("meta")));
  message.serverMsgId = message.id;
  message.rating = static_cast<int>(JsonRead::integer(row, QStringLiteral("rating")).value_or(0));
  const std::optional<QList<QJsonObject>> entries =
      JsonRead::objectList(row.value(QStringLiteral("thinking_steps")));
  if (!entries || entries->isEmpty()) return;
  message.thinkingSteps = HistoryParse::stepsFromHistory(*entries, now);
  message.contentBlocks = HistoryParse::blocksFromHistory(*entries, now);
  const bool hasText =
      std::any_of(message.contentBlocks.cbegin(), message.contentBlocks.cend(),
                  [](const ContentBlock& block) { return block.type == ContentBlockType::text; });
  // An answer whose log holds only activity still shows its final text, after the activity.
  if (!hasText && !message.text.isEmpty() && !message.contentBlocks.isEmpty())
    message.contentBlocks.append(ContentBlock::makeText(message.text));
}

}  // namespace

HistoryPage HistoryParse::page(const QJsonArray& rows, const QDateTime& now) {
  HistoryPage page;
  page.rowCount = rows.size();
  std::optional<QDateTime> lastUserTime;
  for (qsizetype i = rows.size() - 1; i >= 0; --i) {
    const QJsonValue value = rows.at(i);
    if (!value.isObject()) continue;
    const QJsonObject row = value.toObject();
    const std::optional<QString> role = JsonRead::string(row, QStringLiteral("role"));
    if (!role || !JsonRead::string(row, QStringLiteral("msg_id")) ||
        !JsonRead::string(row, QStringLiteral("content")))
      continue;
    if (*role == QLatin1String("image") || *role == QLatin1String("file")) {
      // The oldest row of a page has no message before it here, even when the older page has.
      if (page.messages.isEmpty()) continue;
      historyAttach(row, *role, page.messages.last(), page.downloads);
      continue;
    }
    ChatMessage message = historyMessage(row, *role, now);
    const std::optional<QDateTime> time =
        serverDateIfPresent(JsonRead::string(row, QStringLiteral("created_at")));
    if (message.role == ChatMessage::Role::user) {
      lastUserTime = time;
    } else {
      // Only the first answer after a question gets the time it took.
      message.elapsedSeconds = elapsedSinceUser(lastUserTime, time);
      lastUserTime.reset();
      historyFillAnswer(row, message, now);
    }
    page.messages.append(std::move(message));
  }
  return page;
}

std::optional<QDateTime> HistoryParse::serverDateIfPresent(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  static const QRegularExpression format(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})(?:\.(\d+))?(?:(Z)|([+-])(\d{2}):(\d{2}))$)"));
  const QRegularExpressionMatch match = format.match(*text);
  if (!match.hasMatch()) return std::nullopt;
  const auto number = [&match](int group) { return match.captured(group).toInt(); };
  const QDate date(number(1), number(2), number(3));
  // Fractional seconds beyond milliseconds are cut off.
  const int msecs =
      match.hasCaptured(7) ? (match.captured(7) + QStringLiteral("00")).left(3).toInt() : 0;
  const QTime time(number(4), number(5), number(6), msecs);
  if (!date.isValid() || !time.isValid()) return std::nullopt;
  int offsetSeconds = 0;
  if (!match.hasCaptured(8)) {
    const int hours = number(10);
    const int minutes = number(11);
    if (hours > 23 || minutes > 59) return std::nullopt;
    offsetSeconds =
        (hours * 3600 + minutes * 60) * (match.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  return QDateTime(date, time, QTimeZone(offsetSeconds)).toUTC();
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
  QList<ThinkingStep> steps;
  for (const QJsonObject& entry : entries)
    if (std::optional<ThinkingStep> step = historyStepFromEntry(entry, now)) steps.append(*step);
  return steps;
}

QList<ContentBlock> HistoryParse::blocksFromHistory(const QList<QJsonObject>& entries,
                                                    const QDateTime& now) {
  QList<ContentBlock> output;
  // Thinking and tool blocks that arrived while a sentence was still open; they follow it.
  QList<ContentBlock> deferred;
  for (const QJsonObject& entry : entries) {
    const QString type = JsonRead::stringOr(entry, QStringLiteral("type"));
    if (type == QLatin1String("text")) {
      const QString text = JsonRead::stringOr(entry, QStringLiteral("content"));
      if (text.isEmpty()) continue;
      if (deferred.isEmpty()) {
        historyAppendText(text, output);
        continue;
      }
      const auto end = std::find_if(text.cbegin(), text.cend(), historyEndsSentence);
      if (end == text.cend()) {
        historyAppendText(text, output);
        continue;
      }
      const qsizetype cut = (end - text.cbegin()) + 1;
      historyAppendText(text.left(cut), output);
      output.append(deferred);
      deferred.clear();
      if (cut < text.size()) output.append(ContentBlock::makeText(text.mid(cut)));
    } else if (type == QLatin1String("thinking")) {
      const QString text = JsonRead::stringOr(entry, QStringLiteral("content"));
      if (text.isEmpty()) continue;
      QList<ContentBlock>& target = deferred.isEmpty() ? output : deferred;
      if (!target.isEmpty() && target.constLast().type == ContentBlockType::thinking)
        target.last().text += text;
      else if (deferred.isEmpty() && !output.isEmpty() &&
               output.constLast().type == ContentBlockType::text)
        deferred.append(ContentBlock::makeThinking(text));
      else
        target.append(ContentBlock::makeThinking(text));
    } else if (type == QLatin1String("tool_call")) {
      ContentBlock block =
          ContentBlock::makeTool(historyToolStep(entry, ThinkingStepType::toolCall, now));
      if (output.isEmpty() || output.constLast().type != ContentBlockType::text)
        output.append(std::move(block));
      else
        deferred.append(std::move(block));
    }
  }
  output.append(deferred);
  return output;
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
