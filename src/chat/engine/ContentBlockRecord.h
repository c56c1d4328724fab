#pragma once

#include "chat/engine/ContentBlock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// The stored form of an assistant reply's blocks in a session's message file, so that a reply
// read back shows what the user saw: its text, thinking and tool steps with their gists, and its
// confirmation and file-change cards under the place their outcomes are kept by. A file-change
// card keeps its snapshot's folders, not the snapshot's manifest: the card never reads it.
namespace ContentBlockRecord {

QJsonObject toJson(const ContentBlock& block);
// None for a block of a type this build does not know, or a card without its payload.
std::optional<ContentBlock> fromJson(const QJsonObject& json);

// A text block that repeats the next stretch of `messageText` (a reply's text is its text
// blocks joined) is written as that stretch's place ("textAt": [from, length]), not its text:
// a reply of a million characters is then in the file once, not twice.
QJsonArray listToJson(const QList<ContentBlock>& blocks, const QString& messageText = {});
// The blocks that can be read; a damaged one is left out, and so is a text block whose place
// lies outside `messageText`. Blocks that carry their own text (every block an earlier build
// wrote) read as they were written.
QList<ContentBlock> listFromJson(const QJsonArray& array, const QString& messageText = {});

}  // namespace ContentBlockRecord
