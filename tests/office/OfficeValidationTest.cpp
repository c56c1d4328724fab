// The structural checks of office contents: the compound-file walk on forged files, the
// package manifest rules, the per-kind table and a zip bomb, all on bytes in memory.
#include "OfficeTestFiles.h"
#include "office/OfficeValidation.h"

#include <gtest/gtest.h>

namespace {

using OfficeTestFiles::Compound;

QString validationText(const QString& path, const QByteArray& bytes) {
  const OfficeOutcome<OfficeDone> outcome = validateOfficeFile(path, bytes);
  return outcome.isOk() ? QStringLiteral("ok") : outcome.error().message;
}

Compound streams(const QStringList& names) {
  Compound shape;
  shape.streams = names;
  return shape;
}

TEST(OfficeValidationTest, CompoundFilesAreWalkedAndForgedOnesRefused) {
  Compound shift12 = streams({"WordDocument"});
  shift12.shift = 12;
  Compound shift10 = streams({"WordDocument"});
  shift10.shift = 10;
  Compound difatLoop = streams({"WordDocument"});
  difatLoop.fatCount = 2;
  difatLoop.difatLoop = true;
  Compound directoryLoop = streams({"WordDocument"});
  directoryLoop.directoryLoop = true;
  Compound noDirectory = streams({"WordDocument"});
  noDirectory.firstDirectory = 0xFFFFFFFE;
  Compound fatZero = streams({"WordDocument"});
  fatZero.fatCount = 0;
  Compound outside = streams({"WordDocument"});
  outside.firstDirectory = 7;
  Compound oddName = streams({"WordDocument"});
  QByteArray oddNameBytes = OfficeTestFiles::compound(oddName);
  oddNameBytes[2 * 512 + 128 + 64] = 3;  // the stream entry's name length
  QByteArray badUtf16 = OfficeTestFiles::compound(streams({"Workbook"}));
  badUtf16[2 * 512 + 128 + 1] = char(0xD8);  // a lone high surrogate
  QByteArray small = OfficeTestFiles::compound(streams({"WordDocument"})).left(600);

  const struct {
    const char* path;
    QByteArray bytes;
    const char* expected;
  } cases[] = {
      {"/f/a.doc", OfficeTestFiles::compound(streams({"WordDocument"})), "ok"},
      {"/f/a.DOC", OfficeTestFiles::compound(shift12), "ok"},
      {"/f/a.xls", OfficeTestFiles::compound(streams({"Book"})), "ok"},
      {"/f/a.xls", OfficeTestFiles::compound(streams({"Workbook"})), "ok"},
      {"/f/a.xls", OfficeTestFiles::compound(streams({"WordDocument"})), "不是有效 XLS"},
      {"/f/a.xlsx", OfficeTestFiles::compound(streams({"EncryptionInfo", "EncryptedPackage"})),
       "ok"},
      {"/f/a.xlsm", OfficeTestFiles::compound(streams({"EncryptionInfo"})), "不是有效加密工作簿"},
      {"/f/a.docx", OfficeTestFiles::compound(streams({"WordDocument"})),
       "文件内容与 Office 扩展名不符"},
      {"/f/a.doc", OfficeTestFiles::minimalPackage("docx"), "不是有效 Office 二进制容器"},
      {"/f/a.doc", OfficeTestFiles::compound(shift10), "Office 二进制容器头无效"},
      {"/f/a.doc", small, "Office 容器为空"},
      {"/f/a.doc", small.left(500), "不是有效 Office 二进制容器"},
      {"/f/a.doc", OfficeTestFiles::compound(fatZero), "Office FAT 无效"},
      {"/f/a.doc", OfficeTestFiles::compound(difatLoop), "Office DIFAT 循环"},
      {"/f/a.doc", OfficeTestFiles::compound(directoryLoop), "Office 目录链无效"},
      {"/f/a.doc", OfficeTestFiles::compound(noDirectory), "不是有效 DOC"},
      {"/f/a.doc", OfficeTestFiles::compound(outside), "Office 扇区无效"},
      {"/f/a.doc", oddNameBytes, "Office 目录名称无效"},
      {"/f/a.xls", badUtf16, "Office 目录编码无效"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validationText(c.path, c.bytes).toStdString(), c.expected) << c.path;
}

TEST(OfficeValidationTest, KindsPackagesAndTextAreCheckedOnTheBytesAlone) {
  using OfficeTestFiles::contentTypes;
  using OfficeTestFiles::mainType;
  using OfficeTestFiles::package;
  const QByteArray macroDocx =
      package({{"[Content_Types].xml",
                contentTypes({{"/word/document.xml", mainType("docx")}},
                             "<Default Extension=\"bin\" "
                             "ContentType=\"application/vnd.ms-office.vbaProject\"/>")},
               {"word/document.xml", "<w/>"}});
  const QByteArray macroXlsm =
      package({{"[Content_Types].xml",
                contentTypes({{"/xl/workbook.xml", mainType("xlsm")},
                              {"/xl/vbaProject.bin", "application/vnd.ms-office.vbaProject"}})},
               {"xl/workbook.xml", "<w/>"}});
  const QByteArray missingMain = package(
      {{"[Content_Types].xml", contentTypes({{"/ppt/presentation.xml", mainType("pptx")}})}});
  const QByteArray badTypes = package(
      {{"[Content_Types].xml", "<Types xmlns=\"urn:other\"/>"}, {"ppt/presentation.xml", "<p/>"}});
  // A manifest that inflates from a few kilobytes to two megabytes.
  const QByteArray bomb = package(
      {{"[Content_Types].xml", contentTypes({{"/word/document.xml", mainType("docx")}},
                                            "<!--" + QString(2 * 1024 * 1024, u' ') + "-->")},
       {"word/document.xml", "<w/>"}});

  const struct {
    const char* path;
    QByteArray bytes;
    const char* expected;
  } cases[] = {
      {"/nowhere/a.docx", OfficeTestFiles::minimalPackage("docx"), "ok"},
      {"/nowhere/a.pptx", OfficeTestFiles::minimalPackage("pptx"), "ok"},
      {"/nowhere/a.xlsx", OfficeTestFiles::minimalPackage("xlsx"), "ok"},
      {"/nowhere/a.dotx", OfficeTestFiles::minimalPackage("dotx"), "ok"},
      {"/nowhere/a.dotx", OfficeTestFiles::minimalPackage("docx"),
       "Office 内容与扩展名不符，或不支持宏文档"},
      {"/nowhere/a.docx", macroDocx, "Office 内容与扩展名不符，或不支持宏文档"},
      {"/nowhere/a.xlsm", macroXlsm, "ok"},
      {"/nowhere/a.pptx", missingMain, "Office 包缺失必要部件或已损坏"},
      {"/nowhere/a.pptx", badTypes, "Office 类型声明 XML 无效"},
      {"/nowhere/a.docx", bomb, "Office 部件过大"},
      {"/nowhere/a.docx", "PK-not-a-zip", "Office 包缺失必要部件或已损坏"},
      {"/nowhere/a.docx", "", "文件为空"},
      {"/nowhere/a.pdf", "%PDF-1.7", "ok"},
      {"/nowhere/a.pdf", "PDF", "不是有效 PDF"},
      {"/nowhere/a.csv", "", "ok"},
      {"/nowhere/a.csv", QByteArray("\xff\x00\x01", 3), "ok"},
      {"/nowhere/a.md", "", "ok"},
      {"/nowhere/a.html", QByteArray("<p>\0</p>", 8), "文本须为 5 MB 以内的有效 UTF-8"},
      {"/nowhere/a.md", "\xff\xfe", "文本须为 5 MB 以内的有效 UTF-8"},
      {"/nowhere/a.md", QByteArray(5 * 1024 * 1024 + 1, 'a'), "文本须为 5 MB 以内的有效 UTF-8"},
      {"/nowhere/a.ppt", "x", "仅支持 50 MB 以内的 Office／PDF／CSV 文件"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(validationText(c.path, c.bytes).toStdString(), c.expected) << c.path;
}

TEST(OfficeValidationTest, TheManifestFollowsItsRulesAndStopsAtEntities) {
  const QString ns = QStringLiteral("http://schemas.openxmlformats.org/package/2006/content-types");
  const auto types = [&](const QString& body, const QString& root = {}) {
    return (QStringLiteral("<Types xmlns=\"%1\">").arg(root.isEmpty() ? ns : root) + body +
            QStringLiteral("</Types>"))
        .toUtf8();
  };
  const struct {
    QByteArray xml;
    bool invalid;
    bool macro;
    qsizetype parts;
  } cases[] = {
      {types("<Override PartName=\"/a\" ContentType=\"t\"/>"), false, false, 1},
      {types("", "urn:elsewhere"), true, false, 0},
      {"<Types xmlns=\"" + ns.toUtf8() +
           "\"><Override xmlns=\"\" PartName=\"/a\" ContentType=\"t\"/></Types>",
       true, false, 1},
      {types("<Override PartName=\"/a\" ContentType=\"t\"/><Override PartName=\"/a\" "
             "ContentType=\"u\"/>"),
       true, false, 1},
      {types("<Default Extension=\"bin\" ContentType=\"x.macroEnabled.y\"/>"), false, true, 0},
      {"<!DOCTYPE Types [<!ENTITY e \"boom\">]>" +
           types("<Override PartName=\"/a\" ContentType=\"&e;\"/>"),
       true, false, 0},
  };
  for (const auto& c : cases) {
    const OfficePackageManifest manifest = OfficePackageManifest::read(c.xml);
    EXPECT_EQ(manifest.invalid, c.invalid) << c.xml.constData();
    EXPECT_EQ(manifest.hasMacro, c.macro) << c.xml.constData();
    EXPECT_EQ(manifest.parts.size(), c.parts) << c.xml.constData();
  }
  const OfficePackageManifest twice =
      OfficePackageManifest::read(types("<Override PartName=\"/a\" ContentType=\"t\"/><Override "
                                        "PartName=\"/a\" ContentType=\"u\"/>"));
  EXPECT_EQ(twice.parts.value("/a"), "u");

  const QByteArray four("\x01\x02\x03\x04", 4);
  EXPECT_EQ(readLittleEndianUInt16(2, four).value(), 0x0403u);
  EXPECT_EQ(readLittleEndianUInt32(0, four).value(), 0x04030201u);
  EXPECT_EQ(readLittleEndianUInt16(3, four).error().message, "Office 容器越界");
  EXPECT_EQ(readLittleEndianUInt32(1, four).error().message, "Office 容器越界");
  EXPECT_EQ(readLittleEndianUInt32(-1, four).error().message, "Office 容器越界");
}

}  // namespace
