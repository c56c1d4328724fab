#pragma once

#include "chat/engine/ContentBlock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>

#include <optional>

// The stored form of an assistant reply's blocks in a session's message file, so that a reply
// read back shows what the user saw: its text, thinking and tool steps with their gists, and its
// confirmation and file-change cards under the place their outcomes are kept by. A file-change
// card keeps its snapshot's folders, not the snapshot's manifest: the card never reads it.
namespace ContentBlockRecord {

QJsonObject toJson(const ContentBlock& block);
// None for a block of a type this build does not know, or a card without its payload.
std::optional<ContentBlock> fromJson(const QJsonObject& json);

QJsonArray listToJson(const QList<ContentBlock>& blocks);
// The blocks that can be read; a damaged one is left out.
QList<ContentBlock> listFromJson(const QJsonArray& array);

}  // namespace ContentBlockRecord
