#include "chat/ui/HeaderProjectFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

HeaderProjectFiles::HeaderProjectFiles(QObject* parent) : QObject(parent) {}

QStringList HeaderProjectFiles::listReadableFiles(const QString& folder) {
  QStringList found;
  const QDir root(folder);
  QStringList pending{QString()};
  while (!pending.isEmpty() && found.size() < listingLimit) {
    const QString relative = pending.takeFirst();
    const QDir dir(root.filePath(relative));
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                          QDir::Name | QDir::DirsLast);
    QStringList subfolders;
    for (const QFileInfo& entry : entries) {
      if (entry.fileName().startsWith(u'.')) continue;
      const QString path =
          relative.isEmpty() ? entry.fileName() : relative + u'/' + entry.fileName();
      if (entry.isDir()) {
        subfolders.append(path);
      } else if (entry.isFile() && entry.isReadable()) {
        found.append(path);
        if (found.size() >= listingLimit) break;
      }
    }
    pending = subfolders + pending;
  }
  return found;
}

void HeaderProjectFiles::load(const QString& folder, bool force) {
  VELTO_EXPECT_MAIN_THREAD();
  if (folder == folder_ && !force) return;
  folder_ = folder;
  const quint64 generation = ++generation_;
  QPointer<HeaderProjectFiles> self(this);
  QThreadPool::globalInstance()->start([self, folder, generation] {
    const QStringList files = listReadableFiles(folder);
    QMetaObject::invokeMethod(
        qApp,
        [self, files, generation] {
          if (!self || self->generation_ != generation) return;
          self->setFiles(files);
          self->setTotal(int(files.size()));
        },
        Qt::QueuedConnection);
  });
}
