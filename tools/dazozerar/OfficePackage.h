#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <memory>
#include <optional>

struct zip;

// An OOXML package (a zip archive) opened for reading. Only a regular file is opened, without
// blocking, so a pipe or a device named like a document never stalls the tool; each part is
// read up to a size cap, so a small archive cannot unpack into gigabytes.
class OfficePackage {
 public:
  static constexpr qint64 partSizeCap = 64 * 1024 * 1024;

  // None with `error` set when the file is no readable zip archive.
  static std::unique_ptr<OfficePackage> open(const QString& path, QString& error);
  ~OfficePackage();

  bool contains(const QString& part) const;
  // The part's bytes; none when it is missing, too large or unreadable.
  std::optional<QByteArray> read(const QString& part) const;
  // The targets of a part's relationships by id, resolved against the part's folder.
  QHash<QString, QString> relationships(const QString& part) const;

 private:
  explicit OfficePackage(zip* archive) : archive_(archive) {}
  zip* archive_;
};
