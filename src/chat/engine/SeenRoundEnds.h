#pragma once

#include "chat/engine/ChatMessage.h"

#include <QList>

// What this machine saw of its rounds, laid over rows of the service's history. A reply seen
// here to fail, stop or be cut keeps that end (its state, its reason, its "用时") until the
// service's own row shows the round finished; a round this machine sent again on its own shows
// once, as its last attempt, however many attempts the service kept. Pure: both lists oldest
// first, the result for the caller to show.
namespace SeenRoundEnds {

// A reply that ended here without its whole answer: failed, stopped or cut at its size.
bool endedUnfinished(const ChatMessage& message);
// Whether the service's `row` shows finished the round whose reply ended here as `seen`: it
// holds more of the answer than the reply got here (a reply that got nothing but its failure
// text got nothing).
bool rowFinishes(const ChatMessage& seen, const ChatMessage& row);

// `rows` without the earlier attempts of the rounds `seen` sent again on their own: of the
// adjacent rounds of one question that such a round stands for (at most its resends more than
// one), only the last stays. Rows at the end of an older page, before a seen round that the
// rows do not hold, are earlier attempts of it too.
QList<ChatMessage> withoutEarlierAttempts(const QList<ChatMessage>& seen,
                                          const QList<ChatMessage>& rows);

// `rows` (the newest page of the session's history) with what `seen` (the session as shown or
// kept here) knows of its rounds:
// - the earlier attempts of a round sent again on its own are left out;
// - a row that stands for a reply seen here to end unfinished (its own, or the answer after its
//   question's row) is that reply, with the row's id as its service id, unless the row shows
//   the round finished; a row that stands for a re-sent reply keeps its count;
// - a reply seen unfinished that the rows lack stays after its question's row, and a round seen
//   unfinished that the rows lack whole stays at its place among the seen messages the rows
//   hold; with none of them held, at the end when the rows reach the session's start (nothing
//   older follows them), else it is older than the page and not placed among its rows.
QList<ChatMessage> layOver(const QList<ChatMessage>& seen, const QList<ChatMessage>& rows,
                           bool rowsReachTheStart);

}  // namespace SeenRoundEnds
