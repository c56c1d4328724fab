#pragma once

#include "agent/server/ChangeJudge.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What a sandboxed run changed in its bound folder, seen whole. The run writes the folder
// through an overlay whose upper layer lives in a store of the app's (`Store`), so after the
// run the upper layer is the exact set of created, changed, deleted and re-moded entries at any
// depth, with no search of the folder. Each change is judged (`ChangeJudge`) and the ordinary
// ones land in the real folder; the held ones stay in the store until the user keeps or drops
// them. A store outlives a crash: the next start lands or offers what it kept (`recover`).
// Stateless but for the files of the stores; any thread, one caller per store at a time.
namespace RunChanges {

// One change of a run, as the upper layer holds it over the real folder.
struct Change {
  QString path;      // the host path inside the bound folder
  QString relative;  // the same, relative to the bound folder
  ChangeJudge::Change::Type type = ChangeJudge::Change::Type::created;
  bool folder = false;  // a folder made or removed (else a file, a link or another entry)
};

// A change held for the user, as the card and the agent's result list it.
struct HeldChange {
  QString path;
  QString change;  // "新建", "修改", "改权限", "删除"
  QString kind;    // ChangeJudge::kindText
  QString why;
};

// One run's store: `<app data>/agent-runs/<id>/` with the overlay's upper and work folders and
// a record of the run (its bound folder, its owner and, once judged, its held changes).
struct Store {
  QString id;
  QString root;
  QString bound;  // canonical
  QString owner;  // the conversation the run belongs to; empty for none

  QString upper() const { return root + QStringLiteral("/upper"); }
  QString work() const { return root + QStringLiteral("/work"); }
};

// The folder that holds every store.
QString storesFolder();
// Makes a new store for a run of `owner`'s in `bound`; none (with the cause) when it cannot.
std::optional<Store> create(const QString& bound, const QString& owner, QString* failure);

// The changes the upper layer `upper` holds over the real folder `bound`: whiteouts as
// deletions, an opaque folder as the deletion of what the real folder held there, a copied-up
// file as a content change, a mode change or nothing when neither differs; parents first.
QList<Change> changes(const QString& upper, const QString& bound);

// The real folder with the upper layer laid over it, as the run left the files.
class LayeredView : public ChangeJudge::View {
 public:
  LayeredView(QString upper, QString bound) : upper_(std::move(upper)), bound_(std::move(bound)) {}
  std::optional<ChangeJudge::Entry> entry(const QString& path) const override;
  QByteArray head(const QString& path, qsizetype bytes) const override;
  QByteArray read(const QString& path, qsizetype maxBytes) const override;
  // Where `path` is read from now: the upper layer's entry, the real one, or none (deleted).
  std::optional<QString> source(const QString& path) const;

 private:
  QString upper_;
  QString bound_;
};

// What landing a store came to.
struct Landing {
  int landed = 0;          // changes applied to the real folder
  QList<HeldChange> held;  // changes kept in the store for the user
  QStringList failed;      // paths that could not be applied, with the cause
  QString heldId;          // the store's id while it holds changes; empty otherwise
};

// Judges every change of `store` and lands the ordinary ones. A store with nothing held is
// removed; one with held changes keeps only those and a record the card reads.
Landing land(const Store& store);

// The user's decision on a store's held changes.
enum class Decision { pending, kept, dropped, unknown };
// The decision recorded for store `id` (unknown when there is no such store).
Decision decision(const QString& id);
// The held changes store `id` lists (what its card shows), in order.
QList<HeldChange> heldChanges(const QString& id);
// Lands (`keep`) or drops the held changes of store `id` and records the decision; a store
// already decided keeps its first decision. The decision as recorded afterwards.
Decision decide(const QString& id, bool keep);

// What an action's reply says of `landing`: the held changes (their store's id, the card's title
// and each change) and a notice for the agent that they were not made, plus the paths that could
// not land. Empty when everything landed.
QJsonObject replyFields(const Landing& landing);
// The title of the card that lists a store's held changes.
QString heldCardTitle();
// The same notice as one line, for a reply that is an error text; empty when nothing is held.
QString replyNotice(const Landing& landing);

// Lands what the runs of an earlier launch left in their stores (a run ended midway, an app
// killed between a run and its landing): ordinary changes land, held ones wait for their card.
// Returns the ids of the stores that hold changes.
QStringList recover();

// Whether the conversation `owner`'s runs created the file at `path` (an executable or script
// they made, which their later rebuilds may replace).
bool madeBy(const QString& owner, const QString& path);

}  // namespace RunChanges
