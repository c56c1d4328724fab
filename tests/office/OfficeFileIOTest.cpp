// The file worker: reads and saves come back on the main thread, in the order they were asked,
// each against the baseline its caller passed.
#include "OfficeTestFiles.h"
#include "office/OfficeFileIO.h"
#include "office/OfficeTemplates.h"
#include "office/OfficeValidation.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <zip.h>

namespace {

TEST(OfficeFileIOTest, ReadsAndSavesRunInOrderAndAnswerOnTheMainThread) {
  const QString folder = QDir(temporaryHome()).canonicalPath();
  const QString path = folder + "/book.xlsx";
  const QByteArray first = OfficeTestFiles::minimalPackage("xlsx");
  ASSERT_TRUE(OfficeTestFiles::writeFile(path, first));
  OfficeFileIO io;
  QStringList steps;
  std::optional<OfficeSnapshot> snapshot;
  io.read(path, [&](OfficeOutcome<OfficeSnapshot> read) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    ASSERT_TRUE(read.isOk()) << read.error().message.toStdString();
    snapshot = read.value();
    steps << "read";
  });
  ASSERT_TRUE(waitUntil([&] { return snapshot.has_value(); }));
  EXPECT_EQ(snapshot->data, first);
  EXPECT_EQ(snapshot->baseline, OfficeFiles::contentDigest(first));
  EXPECT_TRUE(snapshot->writable);

  // An autosave and a manual save asked together: the second finds the first's bytes.
  const QByteArray xlsx = blankOfficeTemplates().value("xlsx");
  for (const char* name : {"autosave", "manual"})
    io.save({.path = path, .data = xlsx, .expectedBaseline = snapshot->baseline},
            [&steps, name](OfficeOutcome<QString> saved) {
              steps << QString::fromLatin1(name) + ":" +
                           (saved.isOk() ? QStringLiteral("ok") : saved.error().message);
            });
  io.read(folder + "/none.pptx", [&](OfficeOutcome<OfficeSnapshot> read) {
    steps << (read.isOk() ? QStringLiteral("read") : read.error().message);
  });
  ASSERT_TRUE(waitUntil([&] { return steps.size() == 4; }));
  EXPECT_EQ(steps, (QStringList{"read", "autosave:ok",
                                "manual:磁盘文件已被其他程序修改，请重新载入或另存为",
                                "文件不可读取或已变化"}));
}

// What a save killed midway left beside the document goes when the document is opened next:
// its temporaries and its lock once older than a save lasts; a fresh one (a save under way),
// a held lock and another document's leftovers stay.
TEST(OfficeFileIOTest, OpeningADocumentRemovesItsSaveLeftovers) {
  const QString folder = QDir(temporaryHome()).canonicalPath() + "/leftovers";
  QDir().mkpath(folder);
  const QString path = folder + "/报告.docx";
  ASSERT_TRUE(OfficeTestFiles::writeFile(path, OfficeTestFiles::minimalPackage("docx")));
  const auto plant = [](const QString& file, qint64 secondsAgo) {
    QFile planted(file);
    ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
    planted.write("x");
    ASSERT_TRUE(planted.flush());
    ASSERT_TRUE(planted.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo),
                                    QFileDevice::FileModificationTime));
  };
  const QString lock =
      folder + "/.velto-office-" + OfficeFiles::contentDigest(path.toUtf8()) + ".lock";
  const QString otherLock = folder + "/.velto-office-" +
                            OfficeFiles::contentDigest((folder + "/b.docx").toUtf8()) + ".lock";
  const QStringList gone = {folder + "/.报告.docx.velto-1f.tmp",
                            folder + "/.velto-0A1B2C3D-0000-4000-8000-00000000ABCD.docx", lock};
  const QStringList kept = {folder + "/.报告.docx.velto-2e.tmp", folder + "/.b.docx.velto-3d.tmp",
                            otherLock};
  for (const QString& file : gone) plant(file, 180);
  plant(kept[0], 5);
  plant(kept[1], 180);
  plant(kept[2], 180);

  OfficeFileIO io;
  bool read = false;
  io.read(path, [&](OfficeOutcome<OfficeSnapshot> outcome) { read = outcome.isOk(); });
  ASSERT_TRUE(waitUntil([&] { return read; }));
  for (const QString& file : gone) EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
  for (const QString& file : kept) EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
}

TEST(OfficeTemplatesTest, TheBlankPackagesHoldTheirPartsAndPassValidation) {
  const QHash<QString, QByteArray> templates = blankOfficeTemplates();
  ASSERT_EQ(templates.size(), 3);
  const struct {
    const char* kind;
    int entries;
    QStringList mustContain;  // "part|text" pairs
  } cases[] = {
      {"docx",
       3,
       {"word/document.xml|<w:pgSz w:w=\"11906\" w:h=\"16838\"/>",
        "word/document.xml|w:top=\"1440\" w:right=\"1800\" w:bottom=\"1440\" w:left=\"1800\""}},
      {"xlsx",
       5,
       {"xl/workbook.xml|<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>",
        "xl/worksheets/sheet1.xml|<sheetData/>"}},
      // 35 parts beside the content-types entry.
      {"pptx",
       36,
       {"ppt/presentation.xml|<p:sldSz cx=\"12192000\" cy=\"6858000\" type=\"screen16x9\"/>",
        "ppt/slideMasters/slideMaster1.xml|name=\"Tessmar默认母版\"",
        "ppt/slideLayouts/slideLayout7.xml|<p:cSld name=\"空白\">",
        "ppt/slides/_rels/slide1.xml.rels|../slideLayouts/slideLayout7.xml",
        "ppt/theme/theme1.xml|<a:font script=\"Hans\" typeface=\"宋体\"/>",
        "ppt/tableStyles.xml|{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}",
        "docProps/app.xml|<Application>Tessmar PPT</Application>",
        "docProps/app.xml|<PresentationFormat>On-screen Show (16:9)</PresentationFormat>",
        "docProps/app.xml|<TotalTime>1</TotalTime>",
        "docProps/app.xml|<AppVersion>14.0000</AppVersion>",
        "docProps/app.xml|<Company></Company>",
        "docProps/core.xml|<dc:creator>Tessmar</dc:creator>",
        "docProps/core.xml|<cp:lastModifiedBy>Tessmar</cp:lastModifiedBy>",
        "docProps/core.xml|<dc:language>zh-CN</dc:language>",
        "docProps/core.xml|<dcterms:created "
        "xsi:type=\"dcterms:W3CDTF\">2026-01-01T00:00:00Z</dcterms:created>",
        "docProps/core.xml|<dcterms:modified "
        "xsi:type=\"dcterms:W3CDTF\">2026-01-01T00:00:00Z</dcterms:modified>",
        "ppt/viewProps.xml|lastView=\"sldThumbnailView\"",
        "ppt/viewProps.xml|<p:cSldViewPr snapToGrid=\"0\" snapToObjects=\"1\">",
        "ppt/viewProps.xml|<a:sx n=\"124\" d=\"100\"/><a:sy n=\"124\" "
        "d=\"100\"/></p:scale><p:origin x=\"-1512\" y=\"-112\"/>",
        "ppt/viewProps.xml|<p:guide orient=\"horz\" pos=\"2160\"/><p:guide pos=\"2880\"/>"}},
  };
  for (const auto& c : cases) {
    const QByteArray bytes = templates.value(c.kind);
    const QString path = QStringLiteral("/nowhere/blank.") + c.kind;
    const OfficeOutcome<OfficeDone> valid = validateOfficeFile(path, bytes);
    EXPECT_TRUE(valid.isOk()) << c.kind << " "
                              << (valid.isOk() ? "" : valid.error().message.toStdString());
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    ASSERT_NE(archive, nullptr) << c.kind;
    EXPECT_EQ(zip_get_num_entries(archive, 0), c.entries) << c.kind;
    EXPECT_STREQ(zip_get_name(archive, 0, 0), "[Content_Types].xml");
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
      zip_stat_t stat;
      ASSERT_EQ(zip_stat_index(archive, zip_uint64_t(i), 0, &stat), 0);
      EXPECT_EQ(stat.comp_method, ZIP_CM_DEFLATE) << stat.name;
    }
    zip_discard(archive);
    for (const QString& pair : c.mustContain) {
      const QString part = pair.section(u'|', 0, 0);
      const OfficeOutcome<QByteArray> text = readOfficePackagePart(bytes, part, 1 << 20);
      ASSERT_TRUE(text.isOk()) << part.toStdString();
      EXPECT_TRUE(QString::fromUtf8(text.value()).contains(pair.section(u'|', 1)))
          << c.kind << " " << pair.toStdString();
    }
  }
  const QStringList layouts = {"标题幻灯片", "标题和内容",     "节标题",        "两栏内容",
                               "比较",       "仅标题",         "空白",          "内容与标题",
                               "图片与标题", "标题和竖排文字", "竖排标题和文字"};
  for (int n = 1; n <= 11; ++n) {
    const OfficeOutcome<QByteArray> layout = readOfficePackagePart(
        templates.value("pptx"), QString("ppt/slideLayouts/slideLayout%1.xml").arg(n), 1 << 20);
    ASSERT_TRUE(layout.isOk());
    EXPECT_TRUE(QString::fromUtf8(layout.value()).contains("name=\"" + layouts.at(n - 1) + "\""))
        << n;
  }
}

}  // namespace
