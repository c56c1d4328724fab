#pragma once

#include "state/BubbleColor.h"
#include "state/MessageImage.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Where an opened attachment goes: the desktop's default application, the file manager, or
// the app's own office editor. The app hands in the desktop's; tests a recorder.
class AttachmentDesktop {
 public:
  virtual ~AttachmentDesktop() = default;
  virtual void open(const QString& path) = 0;
  // Shows the file selected in the file manager without running it.
  virtual void reveal(const QString& path) = 0;
  // Opens the file in the app's office editor; false when the app has none for it.
  virtual bool openInOfficeEditor(const QString& path) = 0;
};

// The local paths of files that this device attached to a message itself. A message's
// `localPath` may come back from the service (another device, or anyone who can write the
// history), so only a path recorded here is opened in place. Kept in one private file,
// newest last, bounded. Main thread.
class LocalAttachmentRecord {
 public:
  static constexpr qsizetype capacity = 2000;

  // `file` empty keeps the record in memory only.
  explicit LocalAttachmentRecord(QString file = {});

  void record(const QString& path);
  bool isRecorded(const QString& path) const;

 private:
  void save() const;

  QString file_;
  QStringList paths_;
  QSet<QString> lookup_;
};

// Opens a file sent with a message: the local file when this device sent it and it is still
// there, else a private copy of the bytes the message keeps. Copies go to a per-user 0700
// folder, one folder per account and attachment, under a plain file name, created exclusively
// and never overwritten. Executables, scripts and desktop entries are shown in the file manager
// rather than run. Failures are toasts.
class AttachmentOpener {
 public:
  struct Environment {
    AttachmentDesktop& desktop;
    const LocalAttachmentRecord& recorded;
    // The account the copies belong to (tenant and user on two lines).
    std::function<QString()> accountScope;
    std::function<void(const QString& message, BubbleColor color, double seconds)> toast;
    // The private folder that holds "velto-attachments"; empty asks the platform at each open.
    QString privateFolder = {};
  };

  enum class Outcome { openedInPlace, openedCopy, revealed, missing, copyFailed };
  struct Result {
    Outcome outcome;
    QString path;  // the file that was opened or revealed
  };

  explicit AttachmentOpener(Environment environment);

  Result open(const MessageImage& attachment);

  // A single plain path component: the name's last component without control characters or
  // leading dots, "attachment" when nothing is left, with a document extension from the MIME
  // type when it has none.
  static QString plainFileName(const std::optional<QString>& fileName, const QString& mimeType);
  // Whether opening the file would run it: executable files, scripts and desktop entries.
  static bool mustReveal(const QString& path);
  // The folder of an attachment's copies for an account.
  static QString copyFolderName(const QString& accountScope, const QString& attachmentId);

 private:
  Result openPath(const QString& path, Outcome opened);
  Result fail(const QString& reason);

  Environment env_;
};
