#pragma once

#include "office/OfficeOutcome.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

// Structural checks that bytes are what their extension claims: the compound-file walk of
// legacy binaries, the package manifest and main part of OOXML packages, the text rules of
// Markdown and HTML. Only the bytes in hand are looked at; the path gives the extension alone.

// Is the bytes' content what the path's extension claims?
OfficeOutcome<OfficeDone> validateOfficeFile(const QString& path, const QByteArray& bytes);

// The names of every stream reached through the directory chain of a compound file.
OfficeOutcome<QSet<QString>> validateOLEContainer(const QByteArray& bytes);

// One part of a package in memory, cut off with "Office 部件过大" once past `limit` bytes.
OfficeOutcome<QByteArray> readOfficePackagePart(const QByteArray& package, const QString& name,
                                                qint64 limit);

// Little-endian integers of a compound file, or "Office 容器越界".
OfficeOutcome<quint32> readLittleEndianUInt16(qint64 offset, const QByteArray& bytes);
OfficeOutcome<quint32> readLittleEndianUInt32(qint64 offset, const QByteArray& bytes);

// What a package's "[Content_Types].xml" declares. Any entity declaration stops the reading.
struct OfficePackageManifest {
  QHash<QString, QString> parts;
  bool hasMacro = false;
  bool invalid = false;

  static OfficePackageManifest read(const QByteArray& xml);
};
