#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

// The folders the user bound on this computer (a new project, a dropped folder, a folder picked
// for a chat), and the answers given to the service's question about a folder it named, kept
// as "bound_folders.json" (0600) in the app's data folder. A session's or a project's folder
// comes from the service's rows; the app reads, watches, lists or hands such a folder to the
// agent only when it lies in a folder picked here, or one the signed-in account allowed here.
// The folders picked here hold for this machine user; an answer holds for the account and team
// (union id and tenant) that gave it, and a "不允许" keeps that account's service from asking
// again about the folder until the user picks it here. The answers of an account are kept
// under a key that no other pair of union id and tenant can give (a JSON array of the two); a
// record of the earlier form (the two joined by a line break) is read and written anew once. The
// system folders, the hidden entries at the top of the home folder, the protected locations,
// and a named path that is no existing folder or holds a control character are refused whoever
// named them; so are /media and /mnt themselves when the service names them. Any thread.
class LocalFolderRecord {
 public:
  // Whether a canonical path lies in a credential or app folder no local action may touch.
  using IsProtected = std::function<bool(const QString& canonical)>;
  // An account and its team (union id and tenant), as the service's login reply names them.
  struct Owner {
    QString unionId;
    QString tenant;
  };
  // The account and team whose answers count now; an empty union id while no one is signed in.
  using Account = std::function<Owner()>;

  enum class Standing {
    bound,     // picked here, or allowed by the signed-in account: the app may use it
    unasked,   // named by the service, never picked here nor answered by this account
    declined,  // this account said "不允许": never asked again, unless the user picks it
    refused,   // never usable, whoever asks
  };
  struct Verdict {
    Standing standing = Standing::refused;
    QString folder;  // canonical: "~" expanded, links resolved where the path exists
    QString reason;  // why, for every standing but `bound`
    bool usable() const { return standing == Standing::bound; }
  };

  // Empty directory: nothing is remembered, so nothing but refusals and `unasked` come back.
  LocalFolderRecord(QString directory, IsProtected isProtected, Account account = {});

  QString file() const;
  // The verdict on a path the service named.
  Verdict verdict(const QString& path) const;
  // The verdict on a folder the user picks here (one to be made need not exist yet).
  Verdict pickVerdict(const QString& path) const;
  bool usable(const QString& path) const { return verdict(path).usable(); }
  // Records a folder the user picked here; false when it is refused or the record could not be
  // written.
  bool remember(const QString& path);
  // Records the signed-in account's answer about a folder the service named; true when the
  // folder is now usable.
  bool answer(const QString& path, bool allowed);

  // The key of `owner`'s answers in the record; empty for no one.
  static QString accountKey(const Owner& owner);

  // The question the app asks before it uses a folder the service named, and what it names:
  // the home folder itself is "你的主目录". The path goes beside it, on a line of its own.
  static QString consentQuestion(const QString& folder);

 private:
  struct Answers {
    QStringList allowed;
    QStringList declined;
  };

  Verdict judge(const QString& path, bool named) const;
  void load();
  bool save() const;
  QString account() const;

  QString directory_;
  IsProtected isProtected_;
  Account account_;
  mutable std::mutex lock_;
  QStringList folders_;
  QHash<QString, Answers> answers_;
};
