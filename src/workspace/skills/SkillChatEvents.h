#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

#include <optional>

// One row of the skill chat creator's conversation.
struct SkillChatMessage {
  enum class Kind { user, toolCall, toolResult, assistant, error };

  Kind kind = Kind::user;
  // The user's text, the tool's name, the result's first line, the agent's text or the error.
  QString text;
  // A tool call's summary of its input (may be empty).
  QString summary;
  // A tool result that reports a failure.
  bool failed = false;

  bool operator==(const SkillChatMessage&) const = default;
};

// Cuts the creator's event stream into the payloads of its "data: " lines. Bytes are decoded
// as UTF-8 with a decoder that keeps state, so a character split across two pieces is added once
// complete; an event ends only at two consecutive line feeds ("\r\n\r\n" does not end one).
class SkillChatEventSplitter {
 public:
  // The payloads completed by `bytes`, in stream order.
  QStringList add(const QByteArray& bytes);
  // Text of an event not yet closed; dropped when the body ends.
  const QString& pending() const { return buffer_; }

 private:
  QStringDecoder decoder_{QStringDecoder::Utf8};
  QString buffer_;
};

namespace SkillChatEvents {

// The row one payload adds: a JSON object with a string "type" of tool_call, tool_result,
// chunk (with content) or error; none for anything else.
std::optional<SkillChatMessage> messageFromPayload(const QString& payload);
// A tool call's input as one line: "action › path" (or dest), else the command's or url's first
// 80 characters, else empty. Values that are not strings count as absent.
QString toolSummary(const QJsonObject& input);

}  // namespace SkillChatEvents
