#pragma once

#include <QList>
#include <QString>

// Where a text (one reading of a log line) holds a secret or a personal number, found by its
// shape in families: a credential's label in either language and its value; credentials known
// by their form (tokens by prefix and length, key blocks between their markers); personal numbers
// by their check digits or the label that names them; other users' home folders. The user's own
// home folder is found too, to be written "~".
namespace SecretShapes {

// A span of the text: masked as "***", or, for the user's own home folder, written "~".
struct Span {
  qsizetype start = 0;
  qsizetype end = 0;
  bool ownHome = false;
};

struct Found {
  QList<Span> spans;
  // The text ends inside a key block: "-----BEGIN …-----" with no end marker after it.
  bool endsInsideKeyBlock = false;
};

// `insideKeyBlock`: the text goes on with a key block that an earlier line began, so all of it up
// to the block's end marker is key.
Found find(const QString& text, const QString& home, bool insideKeyBlock = false);

}  // namespace SecretShapes
