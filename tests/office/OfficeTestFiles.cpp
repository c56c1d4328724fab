#include "OfficeTestFiles.h"

#include "support/OfficeFixture.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QUuid>
#include <QtEndian>

namespace {

void put32(QByteArray& bytes, qsizetype offset, quint32 value) {
  qToLittleEndian(value, bytes.data() + offset);
}
void put16(QByteArray& bytes, qsizetype offset, quint16 value) {
  qToLittleEndian(value, bytes.data() + offset);
}

}  // namespace

QByteArray OfficeTestFiles::compound(const Compound& shape) {
  const qsizetype size = qsizetype(1) << shape.shift;
  QByteArray bytes(size * 4, '\0');
  bytes.replace(0, 8, QByteArray::fromHex("D0CF11E0A1B11AE1"));
  put16(bytes, 28, shape.byteOrder);
  put16(bytes, 30, quint16(shape.shift));
  put16(bytes, 32, shape.miniShift);
  put32(bytes, 44, shape.fatCount);
  put32(bytes, 48, shape.firstDirectory);
  put32(bytes, 68, shape.difatLoop ? 2 : shape.firstDifat);
  for (int i = 0; i < 109; ++i) put32(bytes, 76 + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  const qsizetype fat = size;
  for (qsizetype i = 0; i < size / 4; ++i) put32(bytes, fat + 4 * i, 0xFFFFFFFF);
  put32(bytes, fat, 0xFFFFFFFD);
  put32(bytes, fat + 4, shape.directoryLoop ? 1 : 0xFFFFFFFE);
  put32(bytes, fat + 8, 0xFFFFFFFC);
  const qsizetype directory = 2 * size;
  QStringList entries = shape.streams;
  entries.prepend(QStringLiteral("Root Entry"));
  for (qsizetype i = 0; i < entries.size() && i < size / 128; ++i) {
    const qsizetype entry = directory + 128 * i;
    const QString& name = entries.at(i);
    for (qsizetype c = 0; c < name.size(); ++c) put16(bytes, entry + 2 * c, name.at(c).unicode());
    put16(bytes, entry + 64, quint16(2 * name.size() + 2));
    bytes[entry + 66] = char(i == 0 ? 5 : 2);
  }
  const qsizetype difat = 3 * size;
  for (qsizetype i = 0; i < size / 4; ++i) put32(bytes, difat + 4 * i, 0xFFFFFFFF);
  put32(bytes, difat + size - 4, 2);
  return bytes;
}

QByteArray OfficeTestFiles::contentTypes(const QList<std::pair<QString, QString>>& overrides,
                                         const QString& extra) {
  QString xml = QStringLiteral(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>");
  for (const auto& [part, type] : overrides)
    xml += QStringLiteral("<Override PartName=\"%1\" ContentType=\"%2\"/>").arg(part, type);
  return (xml + extra + QStringLiteral("</Types>")).toUtf8();
}

QByteArray OfficeTestFiles::package(const QList<std::pair<QString, QByteArray>>& parts) {
  const QString path = temporaryHome() + QStringLiteral("/package-") +
                       QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".zip");
  if (!OfficeFixture::writePackage(path, parts)) return {};
  const QByteArray bytes = readFile(path);
  QFile::remove(path);
  return bytes;
}

QString OfficeTestFiles::mainType(const QString& extension) {
  if (extension == u"docx")
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
  if (extension == u"dotx")
    return "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml";
  if (extension == u"pptx")
    return "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
  if (extension == u"xlsm") return "application/vnd.ms-excel.sheet.macroEnabled.main+xml";
  return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
}

QByteArray OfficeTestFiles::minimalPackage(const QString& extension) {
  const QString main = extension == u"pptx"                           ? "ppt/presentation.xml"
                       : extension == u"xlsx" || extension == u"xlsm" ? "xl/workbook.xml"
                                                                      : "word/document.xml";
  return package({{"[Content_Types].xml", contentTypes({{u'/' + main, mainType(extension)}})},
                  {main, "<root/>"}});
}

bool OfficeTestFiles::writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray OfficeTestFiles::readFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}
