#include "OfficePackage.h"

#include <QStringList>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

std::unique_ptr<OfficePackage> OfficePackage::open(const QString& path, QString& error) {
  const QByteArray native = path.toLocal8Bit();
  const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = QStringLiteral("cannot open %1").arg(path);
    return nullptr;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    error = QStringLiteral("%1 is not a regular file").arg(path);
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int code = 0;
  zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
  if (!archive) {
    ::close(fd);
    error = QStringLiteral("%1 is not an office document (no zip archive)").arg(path);
    return nullptr;
  }
  return std::unique_ptr<OfficePackage>(new OfficePackage(archive));
}

OfficePackage::~OfficePackage() {
  zip_discard(archive_);
}

bool OfficePackage::contains(const QString& part) const {
  return zip_name_locate(archive_, part.toUtf8().constData(), 0) >= 0;
}

std::optional<QByteArray> OfficePackage::read(const QString& part) const {
  const QByteArray name = part.toUtf8();
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat(archive_, name.constData(), 0, &stat) != 0) return std::nullopt;
  if ((stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(partSizeCap)) return std::nullopt;
  zip_file_t* file = zip_fopen(archive_, name.constData(), 0);
  if (!file) return std::nullopt;
  QByteArray bytes;
  char buffer[65536];
  bool failed = false;
  while (true) {
    const zip_int64_t got = zip_fread(file, buffer, sizeof buffer);
    if (got < 0) {
      failed = true;
      break;
    }
    if (got == 0) break;
    // The stated size can lie; the cap holds for what is actually unpacked.
    if (bytes.size() + got > partSizeCap) {
      failed = true;
      break;
    }
    bytes.append(buffer, qsizetype(got));
  }
  zip_fclose(file);
  if (failed) return std::nullopt;
  return bytes;
}

QHash<QString, QString> OfficePackage::relationships(const QString& part) const {
  const qsizetype slash = part.lastIndexOf(u'/');
  const QString folder = slash < 0 ? QString() : part.first(slash);
  const QString relsPart = (folder.isEmpty() ? QString() : folder + u'/') +
                           QStringLiteral("_rels/") + part.sliced(slash + 1) +
                           QStringLiteral(".rels");
  QHash<QString, QString> targets;
  const std::optional<QByteArray> bytes = read(relsPart);
  if (!bytes) return targets;
  QXmlStreamReader xml(*bytes);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement() || xml.name() != u"Relationship") continue;
    const QXmlStreamAttributes attributes = xml.attributes();
    if (attributes.value(QStringLiteral("TargetMode")) == u"External") continue;
    const QString id = attributes.value(QStringLiteral("Id")).toString();
    const QString target = attributes.value(QStringLiteral("Target")).toString();
    // Targets are relative to the part's folder, or absolute from the package root.
    QStringList pieces =
        target.startsWith(u'/') ? QStringList() : folder.split(u'/', Qt::SkipEmptyParts);
    for (const QString& piece : target.split(u'/', Qt::SkipEmptyParts)) {
      if (piece == u"..") {
        if (!pieces.isEmpty()) pieces.removeLast();
      } else if (piece != u".") {
        pieces.append(piece);
      }
    }
    targets.insert(id, pieces.join(u'/'));
  }
  return targets;
}
