// Kinds, save extensions, accepted paths, the checked read (size limit, pipes, links), the
// digest of what is on disk, attachment names and cache keys, and integers out of JSON.
#include "OfficeTestFiles.h"
#include "core/OfficeEditorKind.h"
#include "office/OfficeFiles.h"
#include "support/TestEnvironment.h"
#include "web/OfficeAttachmentCache.h"

#include <QDir>
#include <QFile>
#include <QJsonValue>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

QString readText(const QString& path) {
  const OfficeOutcome<QByteArray> read = readOfficeFileChecked(path);
  return read.isOk() ? QStringLiteral("ok:%1").arg(read.value().size()) : read.error().message;
}

TEST(OfficeFilesTest, KindsAndSaveExtensionsFollowTheExtensionInAnyCase) {
  const struct {
    const char* path;
    const char* kind;
    const char* saveExtension;
  } cases[] = {
      {"/a/b.DOCX", "docx", "docx"},
      {"/a/b.doc", "docx", "docx"},
      {"/a/b.dotx", "docx", "docx"},
      {"/a/b.xlsx", "xlsx", "xlsx"},
      {"/a/b.xlsm", "xlsx", "xlsm"},
      {"/a/b.XLS", "xlsx", "xlsx"},
      {"/a/b.pptx", "pptx", "pptx"},
      {"/a/b.pdf", "pdf", "pdf"},
      {"/a/b.csv", "csv", "csv"},
      {"/a/b.md", "markdown", "md"},
      {"/a/b.markdown", "markdown", "markdown"},
      {"/a/b.htm", "html", "htm"},
      {"/a/b.html", "html", "html"},
      {"/a/b.ppt", "", "ppt"},
      {"/a/b", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(officeEditorKind(c.path).value_or(QString()), QString::fromUtf8(c.kind)) << c.path;
    EXPECT_EQ(officeSaveExtension(c.path), QString::fromUtf8(c.saveExtension)) << c.path;
  }
}

TEST(OfficeFilesTest, PathsAreAcceptedOnlyWholeAndAreMadeCanonical) {
  const QString home = QDir(temporaryHome()).canonicalPath();
  ASSERT_TRUE(QDir().mkpath(home + "/docs"));
  ASSERT_TRUE(OfficeTestFiles::writeFile(home + "/docs/real.docx", "x"));
  ASSERT_EQ(::symlink((home + "/docs/real.docx").toUtf8().constData(),
                      (home + "/docs/link.docx").toUtf8().constData()),
            0);
  const QString refused = QStringLiteral("请选择支持格式的完整本地文件路径");
  const struct {
    QString path;
    QString expected;
  } cases[] = {
      {home + "/docs/./sub/../real.docx", home + "/docs/real.docx"},
      {home + "//docs/link.docx", home + "/docs/real.docx"},
      {home + "/docs/new.xlsx", home + "/docs/new.xlsx"},
      {"~/docs/real.docx", refused},
      {"docs/real.docx", refused},
      {home + "/docs/real.ppt", refused},
      {home + QChar(0) + ".docx", refused},
      {"/" + QString(4091, u'a') + ".csv", "/" + QString(4091, u'a') + ".csv"},  // 4,096 bytes
      {"/" + QString(4092, u'a') + ".csv", refused},                             // 4,097 bytes
  };
  for (const auto& c : cases) {
    const OfficeOutcome<QString> normalized = normalizedOfficePath(c.path);
    const QString got = normalized.isOk() ? normalized.value() : normalized.error().message;
    EXPECT_EQ(got, c.expected) << c.path.left(80).toStdString();
  }
}

TEST(OfficeFilesTest, TheCheckedReadStopsAtTheLimitAndNeverBlocksOrFollowsALink) {
  const QString home = temporaryHome();
  const QString limit = home + "/limit.csv";
  const QString over = home + "/over.csv";
  ASSERT_TRUE(OfficeTestFiles::writeFile(limit, {}));
  ASSERT_TRUE(OfficeTestFiles::writeFile(over, {}));
  ASSERT_EQ(::truncate(limit.toUtf8().constData(), 52'428'800), 0);
  ASSERT_EQ(::truncate(over.toUtf8().constData(), 52'428'801), 0);
  ASSERT_EQ(::mkfifo((home + "/pipe.csv").toUtf8().constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(home + "/folder.csv"));
  ASSERT_TRUE(OfficeTestFiles::writeFile(home + "/small.csv", "a,b"));

  const struct {
    QString path;
    QString expected;
  } cases[] = {
      {limit, "ok:52428800"},
      {over, "仅支持 50 MB 以内的普通文件"},
      {home + "/pipe.csv", "仅支持 50 MB 以内的普通文件"},  // returns at once, no writer needed
      {home + "/folder.csv", "仅支持 50 MB 以内的普通文件"},
      {home + "/missing.csv", "文件不可读取或已变化"},
      {home + "/small.csv", "ok:3"},
  };
  for (const auto& c : cases) EXPECT_EQ(readText(c.path), c.expected) << c.path.toStdString();

  const OfficeOutcome<std::optional<QString>> missing = currentOfficeFileDigest(home + "/gone.csv");
  ASSERT_TRUE(missing.isOk());
  EXPECT_EQ(missing.value(), std::nullopt);
  EXPECT_EQ(currentOfficeFileDigest(home + "/small.csv").value(),
            OfficeFiles::contentDigest("a,b"));
  EXPECT_EQ(currentOfficeFileDigest(home + "/folder.csv").error().message,
            "仅支持 50 MB 以内的普通文件");
  EXPECT_EQ(OfficeFiles::contentDigest(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  // Read in place, a path with a link at any step is refused; resolved first, it is read.
  const QString real = QDir(home).canonicalPath();
  ASSERT_TRUE(QDir().mkpath(real + "/inner"));
  ASSERT_TRUE(OfficeTestFiles::writeFile(real + "/inner/notes.md", "# a"));
  ASSERT_TRUE(QFile::link(real + "/inner", real + "/through"));
  ASSERT_TRUE(QFile::link(real + "/inner/notes.md", real + "/notes-link.md"));
  for (const QString& linked : {real + "/through/notes.md", real + "/notes-link.md"}) {
    EXPECT_EQ(readOfficeFileInPlace(linked).error().message,
              QString::fromUtf8(OfficeFiles::linkedAway))
        << linked.toStdString();
    EXPECT_EQ(currentOfficeFileDigest(linked).error().message,
              QString::fromUtf8(OfficeFiles::linkedAway));
    EXPECT_EQ(readOfficeFileChecked(linked).value(), QByteArray("# a"));
  }
  EXPECT_EQ(readOfficeFileInPlace(real + "/inner/notes.md").value(), QByteArray("# a"));
}

TEST(OfficeFilesTest, AttachmentNamesKeysAndJsonIntegers) {
  const struct {
    const char* name;
    const char* mediaType;
    const char* url;
    const char* expected;
  } names[] = {
      {"", "application/pdf; charset=binary", "", "attachment.pdf"},
      {"../reports/q3", "", "https://o.example/x/Q3.DOCX", "q3.docx"},
      {"notes", "application/x-unknown", "", "notes"},
      {"..", "", "", "attachment"},
      {"plan.txt", "application/pdf", "", "plan.txt"},
      {"sheet", "application/vnd.ms-excel.sheet.macroEnabled.12", "", "sheet.xlsm"},
      {"page", "text/plain", "https://o.example/p.exe", "page"},
  };
  for (const auto& n : names)
    EXPECT_EQ(safeOfficeFileName(n.name, n.mediaType, QUrl(n.url).path()), n.expected) << n.name;

  const QString scope = QStringLiteral("acme\nu1");
  const QString key = officeAttachmentCacheKey(
      QUrl("https://o.example/f.docx?v=2&Expires=1&OSSAccessKeyId=a&Signature=s#top"), "f.docx",
      "r1", scope);
  for (const char* same : {"https://o.example/f.docx?v=2&expires=9&signature=t",
                           "https://o.example/f.docx?X-OSS-Signature=q&v=2&x-oss-date=3",
                           "https://o.example/f.docx?v=2&security-token=z#other"})
    EXPECT_EQ(officeAttachmentCacheKey(QUrl(same), "f.docx", "r1", scope), key) << same;
  const QUrl base("https://o.example/f.docx?v=2");
  EXPECT_NE(officeAttachmentCacheKey(QUrl("https://o.example/f.docx?v=3"), "f.docx", "r1", scope),
            key);
  EXPECT_NE(officeAttachmentCacheKey(base, "f.docx", "r2", scope), key);
  EXPECT_NE(officeAttachmentCacheKey(base, "g.docx", "r1", scope), key);
  EXPECT_NE(officeAttachmentCacheKey(base, "f.docx", "r1", "acme\nu2"), key);
  EXPECT_EQ(officeAttachmentCacheKey(QUrl("https://o.example/f.docx?Expires=1"), "", "", scope),
            OfficeFiles::contentDigest((scope + "\nhttps://o.example/f.docx\n\n").toUtf8()));

  EXPECT_EQ(jsonInteger(QJsonValue(7.0)), 7);
  EXPECT_EQ(jsonInteger(QJsonValue(3)), 3);
  EXPECT_EQ(jsonInteger(QJsonValue(7.25)), std::nullopt);
  EXPECT_EQ(jsonInteger(QJsonValue(true)), std::nullopt);
  EXPECT_EQ(jsonInteger(QJsonValue("3")), std::nullopt);
  EXPECT_EQ(jsonInteger(QJsonValue()), std::nullopt);
  EXPECT_EQ(jsonInteger(QJsonValue(1e300)), std::nullopt);
  EXPECT_EQ(jsonInteger(QJsonValue(-1e19)), std::nullopt);
  EXPECT_EQ(jsonInteger(QJsonValue(9007199254740992.0)), 9007199254740992LL);
}

}  // namespace
