#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

// Fixtures the office tests forge: compound files with any header, chain or directory, and
// OOXML packages built with libzip, read back as bytes.
namespace OfficeTestFiles {

struct Compound {
  int shift = 9;
  quint16 byteOrder = 0xFFFE;
  quint16 miniShift = 6;
  quint32 fatCount = 1;
  quint32 firstDirectory = 1;
  quint32 firstDifat = 0xFFFFFFFE;
  // A DIFAT sector 2 whose next-sector entry points back at itself.
  bool difatLoop = false;
  // The directory's FAT entry points back at the directory sector.
  bool directoryLoop = false;
  QStringList streams;
};

// The file: header, FAT at sector 0, directory at sector 1 (root plus one entry per stream),
// and an extra sector 2 for the DIFAT cases.
QByteArray compound(const Compound& shape);

// A content-types part with the two usual defaults and these overrides.
QByteArray contentTypes(const QList<std::pair<QString, QString>>& overrides,
                        const QString& extra = {});

// A package of the parts, as bytes.
QByteArray package(const QList<std::pair<QString, QByteArray>>& parts);

// The main part's content type by extension.
QString mainType(const QString& extension);

// A well-formed package of the kind the extension names ("docx", "dotx", "xlsx", "xlsm",
// "pptx").
QByteArray minimalPackage(const QString& extension);

bool writeFile(const QString& path, const QByteArray& bytes);
QByteArray readFile(const QString& path);

}  // namespace OfficeTestFiles
