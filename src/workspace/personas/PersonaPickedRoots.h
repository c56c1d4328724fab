#pragma once

#include <QHash>
#include <QString>

#include <functional>

// The folders the user picked on this computer for the persona, by binding id, kept as
// "picked_roots.json" (0600) beside the ledgers. The service's list only names bindings; a
// folder is synchronised only when this computer picked it, so a list cannot make the app read
// a folder nobody chose here. Main thread.
class PersonaPickedRoots {
 public:
  // Empty directory: nothing is remembered and nothing counts as picked.
  explicit PersonaPickedRoots(QString directory);

  QString file() const;
  bool isPicked(qint64 bindingId, const QString& canonicalRoot) const;
  bool remember(qint64 bindingId, const QString& canonicalRoot);
  void forget(qint64 bindingId);
  QList<qint64> ids() const;

  // Why `canonicalRoot` may not be bound, or empty when it may: the file system's root, the
  // home folder itself, a folder holding the home folder, and every location `isProtected`
  // names (credential and app folders).
  static QString refusal(const QString& canonicalRoot, const QString& home,
                         const std::function<bool(const QString&)>& isProtected);

 private:
  void load();
  bool save() const;

  QString directory_;
  QHash<qint64, QString> roots_;
};
