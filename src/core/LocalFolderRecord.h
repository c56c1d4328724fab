#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// The folders the user bound on this computer (a new project, a dropped folder, a folder picked
// for a chat), kept as "bound_folders.json" (0600) in the app's data folder. A session's or a
// project's folder comes from the service's rows; the app reads, watches, lists or hands such a
// folder to the agent only when it lies in one of these, or once the user allowed it here.
// The root, the system's top folders and the protected locations are refused whoever named
// them. Any thread.
class LocalFolderRecord {
 public:
  // Whether a canonical path lies in a credential or app folder no local action may touch.
  using IsProtected = std::function<bool(const QString& canonical)>;

  enum class Standing {
    bound,    // in the record: the app may use it
    unasked,  // named by the service, never bound or allowed here
    refused,  // never usable, whoever asks
  };
  struct Verdict {
    Standing standing = Standing::refused;
    QString folder;  // canonical: "~" expanded, links resolved where the path exists
    QString reason;  // why, for `unasked` and `refused`
    bool usable() const { return standing == Standing::bound; }
  };

  // Empty directory: nothing is remembered, so nothing but refusals and `unasked` come back.
  LocalFolderRecord(QString directory, IsProtected isProtected);

  QString file() const;
  Verdict verdict(const QString& path) const;
  bool usable(const QString& path) const { return verdict(path).usable(); }
  // Records a folder the user bound or allowed here; false when it is refused or the record
  // could not be written.
  bool remember(const QString& path);

  // The question the app asks before it uses a folder the service named.
  static QString consentQuestion(const QString& folder);

 private:
  void load();
  bool save(const QStringList& folders) const;

  QString directory_;
  IsProtected isProtected_;
  mutable std::mutex lock_;
  QStringList folders_;
};
