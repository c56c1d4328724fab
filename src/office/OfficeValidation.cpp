#include "office/OfficeValidation.h"

#include "core/OfficeEditorKind.h"
#include "office/OfficeLimits.h"

#include <QFileInfo>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace {

constexpr qint64 kTextLimit = 5'242'880;
constexpr qint64 kManifestLimit = 1'048'576;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFree = 0xFFFFFFFF;
const QByteArray kCompoundSignature = QByteArray::fromHex("D0CF11E0A1B11AE1");
const QString kContentTypesNamespace =
    QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");

OfficeError officeFailure(const char* text) {
  return OfficeError{QString::fromUtf8(text)};
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// Strict UTF-16LE: every surrogate in a pair, in order.
bool decodeUtf16(const QByteArray& bytes, QString& text) {
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData());
  for (qsizetype i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = char16_t(b[i] | b[i + 1] << 8);
    if (QChar::isLowSurrogate(unit)) return false;
    if (QChar::isHighSurrogate(unit)) {
      if (i + 3 >= bytes.size()) return false;
      const char16_t low = char16_t(b[i + 2] | b[i + 3] << 8);
      if (!QChar::isLowSurrogate(low)) return false;
      text.append(QChar(unit));
      text.append(QChar(low));
      i += 2;
      continue;
    }
    text.append(QChar(unit));
  }
  return true;
}

OfficeOutcome<OfficeDone> validateLegacy(const QString& extension, const QByteArray& bytes) {
  if (bytes.size() < 512) return officeFailure("不是有效 Office 二进制容器");
  const OfficeOutcome<QSet<QString>> streams = validateOLEContainer(bytes);
  if (!streams.isOk()) return streams.error();
  const QSet<QString>& names = streams.value();
  if (extension == u"doc") {
    if (!names.contains(QStringLiteral("WordDocument"))) return officeFailure("不是有效 DOC");
  } else if (extension == u"xls") {
    if (!names.contains(QStringLiteral("Workbook")) && !names.contains(QStringLiteral("Book")))
      return officeFailure("不是有效 XLS");
  } else if (!names.contains(QStringLiteral("EncryptionInfo")) ||
             !names.contains(QStringLiteral("EncryptedPackage"))) {
    return officeFailure("不是有效加密工作簿");
  }
  return OfficeDone{};
}

OfficeOutcome<OfficeDone> validatePackage(const QString& kind, const QString& extension,
                                          const QByteArray& bytes) {
  const OfficeOutcome<QByteArray> types =
      readOfficePackagePart(bytes, QStringLiteral("[Content_Types].xml"), kManifestLimit);
  if (!types.isOk()) return types.error();
  const OfficePackageManifest manifest = OfficePackageManifest::read(types.value());
  if (manifest.invalid) return officeFailure("Office 类型声明 XML 无效");
  static const QHash<QString, QString> mainParts = {
      {"docx", "word/document.xml"}, {"pptx", "ppt/presentation.xml"}, {"xlsx", "xl/workbook.xml"}};
  static const QHash<QString, QString> mainTypes = {
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"},
      {"dotx", "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"},
      {"pptx",
       "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"},
      {"xlsm", "application/vnd.ms-excel.sheet.macroEnabled.main+xml"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"}};
  const QString mainPart = mainParts.value(kind);
  const auto declared = manifest.parts.constFind(u'/' + mainPart);
  if (declared == manifest.parts.constEnd() || *declared != mainTypes.value(extension) ||
      (extension != u"xlsm" && manifest.hasMacro))
    return officeFailure("Office 内容与扩展名不符，或不支持宏文档");
  const OfficeOutcome<QByteArray> main =
      readOfficePackagePart(bytes, mainPart, OfficeFiles::sizeLimit);
  if (!main.isOk()) return main.error();
  return OfficeDone{};
}

}  // namespace

OfficeOutcome<quint32> readLittleEndianUInt16(qint64 offset, const QByteArray& bytes) {
  if (offset < 0 || offset + 2 > bytes.size()) return officeFailure("Office 容器越界");
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
  return quint32(b[0]) | quint32(b[1]) << 8;
}

OfficeOutcome<quint32> readLittleEndianUInt32(qint64 offset, const QByteArray& bytes) {
  if (offset < 0 || offset + 4 > bytes.size()) return officeFailure("Office 容器越界");
  const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + offset;
  return quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24;
}

OfficePackageManifest OfficePackageManifest::read(const QByteArray& xml) {
  OfficePackageManifest manifest;
  QXmlStreamReader reader(xml);
  bool first = true;
  while (!reader.atEnd()) {
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (token == QXmlStreamReader::DTD && !reader.entityDeclarations().isEmpty()) {
      // An entity is the way into expansion bombs and outside files: stop here.
      manifest.invalid = true;
      return manifest;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    const QString ns = reader.namespaceUri().toString();
    if (first) {
      manifest.invalid |= reader.name() != u"Types" || ns != kContentTypesNamespace;
      first = false;
    }
    if (ns != kContentTypesNamespace) manifest.invalid = true;
    const QXmlStreamAttributes attributes = reader.attributes();
    const QString contentType = attributes.value(QLatin1String("ContentType")).toString();
    if (contentType.contains(u"macroEnabled") || contentType.contains(u"vbaProject"))
      manifest.hasMacro = true;
    if (reader.name() == u"Override" && attributes.hasAttribute(QLatin1String("PartName")) &&
        attributes.hasAttribute(QLatin1String("ContentType"))) {
      const QString part = attributes.value(QLatin1String("PartName")).toString();
      if (manifest.parts.contains(part)) manifest.invalid = true;
      manifest.parts.insert(part, contentType);
    }
  }
  if (reader.hasError()) manifest.invalid = true;
  return manifest;
}

OfficeOutcome<QByteArray> readOfficePackagePart(const QByteArray& package, const QString& name,
                                                qint64 limit) {
  const auto broken = [] { return officeFailure("Office 包缺失必要部件或已损坏"); };
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      zip_source_buffer_create(package.constData(), zip_uint64_t(package.size()), 0, &error);
  if (!source) return broken();
  std::unique_ptr<zip_t, ZipCloser> archive(zip_open_from_source(source, ZIP_RDONLY, &error));
  if (!archive) {
    zip_source_free(source);
    return broken();
  }
  std::unique_ptr<zip_file_t, ZipFileCloser> part(
      zip_fopen(archive.get(), name.toUtf8().constData(), 0));
  if (!part) return broken();
  // Streamed in chunks and cut off at the limit, whatever size the entry claims: a bomb never
  // grows memory past the limit and one chunk.
  QByteArray bytes;
  char chunk[OfficeFiles::readChunk];
  for (;;) {
    const zip_int64_t got = zip_fread(part.get(), chunk, sizeof chunk);
    if (got < 0) return broken();
    if (got == 0) break;
    bytes.append(chunk, qsizetype(got));
    if (bytes.size() > limit) return officeFailure("Office 部件过大");
  }
  if (bytes.isEmpty()) return broken();
  return bytes;
}

OfficeOutcome<QSet<QString>> validateOLEContainer(const QByteArray& bytes) {
#define VELTO_READ(var, width, offset)                                                 \
  const OfficeOutcome<quint32> var##Read = readLittleEndianUInt##width(offset, bytes); \
  if (!var##Read.isOk()) return var##Read.error();                                     \
  const quint32 var = var##Read.value();
  VELTO_READ(byteOrder, 16, 28)
  VELTO_READ(shift, 16, 30)
  VELTO_READ(miniShift, 16, 32)
  if (byteOrder != 0xFFFE || (shift != 9 && shift != 12) || miniShift != 6)
    return officeFailure("Office 二进制容器头无效");
  const qint64 sectorSize = qint64(1) << shift;
  const qint64 sectorCount = bytes.size() / sectorSize - 1;
  if (sectorCount < 1) return officeFailure("Office 容器为空");
  VELTO_READ(fatCount, 32, 44)
  if (fatCount == 0 || fatCount > sectorCount) return officeFailure("Office FAT 无效");
  VELTO_READ(firstDirectory, 32, 48)
  VELTO_READ(firstDifat, 32, 68)
  const auto offsetOf = [sectorSize](quint32 sector) { return (qint64(sector) + 1) * sectorSize; };

  QList<quint32> fatSectors;
  for (int i = 0; i < 109; ++i) {
    VELTO_READ(entry, 32, 76 + 4 * i)
    if (entry != kFree) fatSectors.append(entry);
  }
  QSet<quint32> visitedDifat;
  quint32 difat = firstDifat;
  while (fatSectors.size() < qsizetype(fatCount) && difat < kEndOfChain) {
    if (visitedDifat.contains(difat) || visitedDifat.size() + 1 > sectorCount)
      return officeFailure("Office DIFAT 循环");
    visitedDifat.insert(difat);
    if (difat >= sectorCount) return officeFailure("Office 扇区无效");
    const qint64 base = offsetOf(difat);
    const qint64 perSector = sectorSize / 4;
    for (qint64 i = 0; i < perSector - 1; ++i) {
      VELTO_READ(entry, 32, base + 4 * i)
      if (entry != kFree) fatSectors.append(entry);
    }
    VELTO_READ(next, 32, base + 4 * (perSector - 1))
    if (fatSectors.size() >= qsizetype(fatCount) || next == kEndOfChain || next == kFree) break;
    difat = next;
  }
  if (fatSectors.size() < qsizetype(fatCount) ||
      QSet<quint32>(fatSectors.cbegin(), fatSectors.cbegin() + fatCount).size() !=
          qsizetype(fatCount))
    return officeFailure("Office FAT 不完整");

  QList<quint32> fat;
  for (qsizetype i = 0; i < qsizetype(fatCount); ++i) {
    const quint32 sector = fatSectors.at(i);
    if (sector >= sectorCount) return officeFailure("Office 扇区无效");
    for (qint64 j = 0; j < sectorSize / 4; ++j) {
      VELTO_READ(entry, 32, offsetOf(sector) + 4 * j)
      fat.append(entry);
    }
  }

  QSet<QString> names;
  QSet<quint32> visited;
  quint32 directory = firstDirectory;
  if (directory == kEndOfChain) return names;
  for (;;) {
    if (visited.contains(directory) || visited.size() + 1 > sectorCount ||
        directory >= quint32(fat.size()))
      return officeFailure("Office 目录链无效");
    visited.insert(directory);
    if (directory >= sectorCount) return officeFailure("Office 扇区无效");
    const qint64 base = offsetOf(directory);
    for (qint64 entry = base; entry < base + sectorSize; entry += 128) {
      if (entry + 67 > bytes.size()) return officeFailure("Office 容器越界");
      if (uchar(bytes.at(entry + 66)) != 2) continue;
      VELTO_READ(length, 16, entry + 64)
      if (length % 2 != 0 || length < 2 || length > 64) return officeFailure("Office 目录名称无效");
      QString name;
      if (!decodeUtf16(bytes.mid(entry, length - 2), name))
        return officeFailure("Office 目录编码无效");
      names.insert(name);
    }
    const quint32 next = fat.at(directory);
    if (next == kEndOfChain) return names;
    directory = next;
  }
#undef VELTO_READ
}

OfficeOutcome<OfficeDone> validateOfficeFile(const QString& path, const QByteArray& bytes) {
  const std::optional<QString> kind = officeEditorKind(path);
  const QString extension = QFileInfo(path).suffix().toLower();
  if (!kind || bytes.size() > OfficeFiles::sizeLimit)
    return officeFailure("仅支持 50 MB 以内的 Office／PDF／CSV 文件");
  if (*kind == u"csv") return OfficeDone{};
  if (*kind == u"markdown" || *kind == u"html") {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)QString(decoder(bytes));
    if (bytes.size() > kTextLimit || decoder.hasError() || bytes.contains('\0'))
      return officeFailure("文本须为 5 MB 以内的有效 UTF-8");
    return OfficeDone{};
  }
  if (bytes.isEmpty()) return officeFailure("文件为空");
  if (*kind == u"pdf") {
    if (!bytes.startsWith("%PDF-")) return officeFailure("不是有效 PDF");
    return OfficeDone{};
  }
  const bool compound = bytes.startsWith(kCompoundSignature);
  if (extension == u"doc" || extension == u"xls") {
    if (!compound) return officeFailure("不是有效 Office 二进制容器");
    return validateLegacy(extension, bytes);
  }
  if (*kind == u"xlsx" && compound) return validateLegacy(extension, bytes);  // encrypted
  if (!bytes.startsWith("PK")) return officeFailure("文件内容与 Office 扩展名不符");
  return validatePackage(*kind, extension, bytes);
}
