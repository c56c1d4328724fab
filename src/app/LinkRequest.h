#pragma once

#include "ui/ThemeMode.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

class QUrl;

// A velto:// link as its handler receives it: the router's pure half. Query items are taken
// percent-decoded and looked up by exact name, the first item of a name counting; an item
// without a value counts as absent. Trimming "spaces" removes spaces and tabs at both ends,
// trimming "blanks" also line breaks.
namespace LinkRequest {

// A query item as written: its name, and its value unless the item had no "=".
using QueryItem = QPair<QString, std::optional<QString>>;
using QueryItems = QList<QueryItem>;

struct Persona {
  QString matter;
  std::optional<QString> tab;
  // The names of every other item, in link order.
  QStringList extraNames;
};
struct TaskBoard {
  QString host;  // "pelko" or "tasks"
  std::optional<QString> task;
};
// "chat" and "file": the first text, and every path that has a value.
struct Ingest {
  std::optional<QString> text;
  QStringList paths;
};
struct Skill {
  QString id;
};
struct Presentation {
  QString text;
  std::optional<QString> style;
  std::optional<QString> outlineRef;
  bool prefill = false;
};
struct DataAnalysis {
  QString text;
};
struct DeckExport {
  QString format;  // as written; "pdf" in any case means PDF
  QString out;
};
struct Session {
  QString id;
};
struct Handoff {
  QString from;
  QStringList reports;  // in link order, repeats kept
};
struct DeckShare {};
struct CloudDoc {
  std::optional<QString> id;
};
struct ReportAuth {
  QString code;
};
struct Snapshot {
  QString out;
  QString view;
  std::optional<QString> cap;
  double delaySeconds = 1.3;
  QString route;
  QueryItems items;
};
struct MyTodos {};
// The asset library's page path is built by the router from these (a later item of a name
// replaces an earlier one).
struct Assets {
  QList<QPair<QString, QString>> items;
};
struct Theme {
  ThemeMode mode;
  QString written;  // the mode as the link wrote it, lower-cased
};
// A link the router only logs: an unknown host, a missing required item, an invalid mode.
struct Refused {
  QString logLine;
};

using Request = std::variant<Persona, TaskBoard, Ingest, Skill, Presentation, DataAnalysis,
                             DeckExport, Session, Handoff, DeckShare, CloudDoc, ReportAuth,
                             Snapshot, MyTodos, Assets, Theme, Refused>;

// The hosts the router knows, in the order of its table.
QStringList knownHosts();

// None for a scheme other than "velto" (in any case): such a link is ignored without a word.
std::optional<Request> parse(const QUrl& link);

// The query items as written, percent-decoded.
QueryItems queryItems(const QUrl& link);

// Snapshot delay: decimal seconds, 1.3 when absent or unreadable, held to 0.2 ... 15.
double snapshotDelay(const std::optional<QString>& written);
// Popover number: a decimal integer with an optional sign; 0 when missing or unreadable.
int popoverNumber(const QueryItems& items);

}  // namespace LinkRequest
