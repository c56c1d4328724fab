#pragma once

#include "support/FakeReply.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>

#include <zip.h>

#include <optional>

// One entry of a package written for a test; `unixMode` with its file type bits when set.
struct PackedEntry {
  QString name;
  QByteArray data;
  std::optional<quint32> unixMode;
};

// A zip archive of `entries`, written with libzip itself so that tests can make hostile ones.
inline QByteArray skillZip(const QList<PackedEntry>& entries) {
  QTemporaryDir folder;
  const QString path = folder.filePath("package.zip");
  int error = 0;
  zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) return {};
  for (const PackedEntry& entry : entries) {
    // libzip keeps the buffer until zip_close; the list outlives that.
    zip_source_t* source =
        zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
    const zip_int64_t index =
        zip_file_add(archive, entry.name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      zip_discard(archive);
      return {};
    }
    if (entry.unixMode)
      zip_file_set_external_attributes(archive, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX,
                                       *entry.unixMode << 16);
  }
  if (zip_close(archive) != 0) return {};
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The store's answer to a package request for `id`.
inline FakeReply skillPackageReply(const QString& id, const QByteArray& archive) {
  return FakeReply::envelope(QJsonObject{
      {"id", id}, {"package", QString::fromLatin1(archive.toBase64())}, {"size", archive.size()}});
}
