#include "diagnostics/ZipArchive.h"

#include <QDeadlineTimer>
#include <QFile>

#include <zip.h>

#include <memory>

namespace ZipArchive {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct SourceFree {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

QString openError(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  const QString text = QString::fromUtf8(zip_error_strerror(&error));
  zip_error_fini(&error);
  return text;
}

constexpr qint64 chunkBytes = 64 * 1024;

}  // namespace

Read stream(const QString& archive, const QString& member, qint64 limit,
            std::chrono::milliseconds timeout, const std::function<bool(const QByteArray&)>& sink) {
  Read read;
  const QDeadlineTimer deadline(timeout);
  int code = 0;
  const std::unique_ptr<zip_t, ArchiveCloser> zip(
      zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!zip) {
    read.detail = openError(code);
    return read;
  }
  const zip_int64_t index = zip_name_locate(zip.get(), member.toUtf8().constData(), 0);
  if (index < 0) {
    read.outcome = Outcome::absent;
    read.detail = QStringLiteral("no member ") + member;
    return read;
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(zip.get(), zip_uint64_t(index), 0, &stat) == 0 &&
      (stat.valid & ZIP_STAT_SIZE) && stat.size > zip_uint64_t(limit)) {
    read.outcome = Outcome::tooLarge;
    return read;
  }
  const std::unique_ptr<zip_file_t, MemberCloser> file(
      zip_fopen_index(zip.get(), zip_uint64_t(index), 0));
  if (!file) {
    read.detail = QString::fromUtf8(zip_strerror(zip.get()));
    return read;
  }
  QByteArray chunk(chunkBytes, Qt::Uninitialized);
  for (;;) {
    if (deadline.hasExpired()) {
      read.outcome = Outcome::timedOut;
      return read;
    }
    const zip_int64_t got = zip_fread(file.get(), chunk.data(), zip_uint64_t(chunk.size()));
    if (got < 0) {
      read.detail = QString::fromUtf8(zip_file_strerror(file.get()));
      return read;
    }
    if (got == 0) break;
    read.bytes += got;
    // The recorded size may lie: what the member inflates to counts.
    if (read.bytes > limit) {
      read.outcome = Outcome::tooLarge;
      return read;
    }
    if (!sink(QByteArray(chunk.constData(), qsizetype(got)))) {
      read.detail = QStringLiteral("write");
      return read;
    }
  }
  read.outcome = Outcome::ok;
  return read;
}

std::optional<QByteArray> zipped(const Members& members, QString* error) {
  const auto fail = [error](const QString& why) -> std::optional<QByteArray> {
    if (error) *error = why;
    return std::nullopt;
  };
  zip_error_t openError;
  zip_error_init(&openError);
  const std::unique_ptr<zip_source_t, SourceFree> target(
      zip_source_buffer_create(nullptr, 0, 0, &openError));
  if (!target) {
    zip_error_fini(&openError);
    return fail(QStringLiteral("out of memory"));
  }
  // The archive writes into `target`, which outlives it to be read back.
  zip_source_keep(target.get());
  zip_t* archive = zip_open_from_source(target.get(), ZIP_TRUNCATE, &openError);
  if (!archive) {
    zip_source_free(target.get());
    const QString why = QString::fromUtf8(zip_error_strerror(&openError));
    zip_error_fini(&openError);
    return fail(why);
  }
  zip_error_fini(&openError);
  for (const auto& [name, bytes] : members) {
    // The buffers are read at close, while `members` still holds them.
    zip_source_t* source =
        zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!source || zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
      if (source) zip_source_free(source);
      const QString why = QString::fromUtf8(zip_strerror(archive));
      zip_discard(archive);
      return fail(why);
    }
  }
  if (zip_close(archive) != 0) {
    const QString why = QString::fromUtf8(zip_strerror(archive));
    zip_discard(archive);
    return fail(why);
  }
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(target.get(), &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE) ||
      zip_source_open(target.get()) != 0)
    return fail(QStringLiteral("cannot read the archive back"));
  QByteArray bytes(qsizetype(stat.size), Qt::Uninitialized);
  const zip_int64_t got = zip_source_read(target.get(), bytes.data(), stat.size);
  zip_source_close(target.get());
  if (got != zip_int64_t(stat.size)) return fail(QStringLiteral("cannot read the archive back"));
  return bytes;
}

}  // namespace ZipArchive
