#pragma once

#include <QList>
#include <QString>

// Where a text (one reading of a log line) holds a secret or a personal number, found by its
// shape in families: a credential's label in either language and its value (SecretLabels);
// credentials known by their form and personal numbers by their check digits (SecretForms); key
// blocks between their markers; other users' home folders. The user's own home folder is found
// too, to be written "~". Every family is a hand-written scan in time linear in the text, so
// neither a line's length nor a value's decides whether it is found.
namespace SecretShapes {

// A span of the text: masked as "***", or, for the user's own home folder, written "~".
struct Span {
  qsizetype start = 0;
  qsizetype end = 0;
  bool ownHome = false;
};

struct Found {
  QList<Span> spans;
  // The text ends inside a secret that goes on on the next line: a key block ("-----BEGIN …-----"
  // with no end marker after it) in a text log, or a label with its colon and no value yet
  // ("password:"), whose value is the next line.
  bool endsInsideKeyBlock = false;
};

// `insideKeyBlock`: the text goes on with such a secret from the line above, so it is masked up to
// a key block's end marker; it goes on past this text only while the text is a line a key body
// is made of, and a new log record's line that is none ends it before itself.
Found find(const QString& text, const QString& home, bool insideKeyBlock = false);

}  // namespace SecretShapes
