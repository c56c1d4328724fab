// Word-processing documents on the real page: the paragraphs the agent reads, its edits, the
// paragraphs it may not touch, and a save that rewrites only the parts that changed.
#include "OfficeDeckFixture.h"
#include "OfficeEditorRig.h"

#include "support/OfficeFixture.h"

#include <QBuffer>
#include <QImage>

namespace {

const QByteArray kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                      "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
                      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                      "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"";

QByteArray png() {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(QColor(51, 112, 255));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray run(const QByteArray& text, const QByteArray& props = {}) {
  return "<w:r>" + (props.isEmpty() ? QByteArray() : "<w:rPr>" + props + "</w:rPr>") +
         "<w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// A report: a styled title, a paragraph of two runs, a table, a picture, a field and a header.
QList<std::pair<QString, QByteArray>> report() {
  const QByteArray picture =
      "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"762000\" cy=\"762000\"/><wp:docPr id=\"1\" "
      "name=\"图片 1\"/><a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/"
      "drawingml/2006/picture\"><pic:pic><pic:nvPicPr><pic:cNvPr id=\"1\" name=\"图片 1\"/>"
      "<pic:cNvPicPr/></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"rIdImage\"/><a:stretch>"
      "<a:fillRect/></a:stretch></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
      "<a:ext cx=\"762000\" cy=\"762000\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr>"
      "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>";
  const QByteArray document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + kW +
      "><w:body>"
      "<w:p><w:pPr><w:pStyle w:val=\"Title\"/></w:pPr>" + run("季度报告") + "</w:p>"
      "<w:p>" + run("销售额", "<w:b/>") + run("同比增长百分之十。") + "</w:p>"
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol "
      "w:w=\"3000\"/></w:tblGrid><w:tr><w:tc><w:p>" + run("华东") + "</w:p></w:tc></w:tr></w:tbl>" +
      picture +
      "<w:p><w:fldSimple w:instr=\"PAGE\">" + run("1") + "</w:fldSimple></w:p>"
      "<w:p>" + run("结论") + "</w:p>"
      "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rIdHeader\"/><w:pgSz w:w=\"11906\" "
      "w:h=\"16838\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
      "w:header=\"720\" w:footer=\"720\"/></w:sectPr>"
      "</w:body></w:document>";
  return {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
       "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
       "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
       "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-"
       "officedocument.wordprocessingml.document.main+xml\"/><Override PartName=\"/word/"
       "styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
       "wordprocessingml.styles+xml\"/><Override PartName=\"/word/header1.xml\" ContentType="
       "\"application/vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://"
       "schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target="
       "\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas."
       "openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rIdStyles\" Type="
       "\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target="
       "\"styles.xml\"/><Relationship Id=\"rIdHeader\" Type=\"http://schemas.openxmlformats.org/"
       "officeDocument/2006/relationships/header\" Target=\"header1.xml\"/><Relationship Id="
       "\"rIdImage\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "image\" Target=\"media/image1.png\"/></Relationships>"},
      {"word/document.xml", document},
      {"word/styles.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:styles " + kW +
           "><w:style w:type=\"paragraph\" w:styleId=\"Title\"><w:name w:val=\"Title\"/><w:rPr>"
           "<w:b/><w:sz w:val=\"48\"/><w:color w:val=\"1F3864\"/></w:rPr></w:style></w:styles>"},
      {"word/header1.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr " + kW + "><w:p>" + run("内部资料") +
           "</w:p></w:hdr>"},
      {"word/media/image1.png", png()},
  };
}

using OfficeEditorDocxTest = OfficeEditorRig;

TEST_F(OfficeEditorDocxTest, EditsRewriteOnlyTheirPartsAndRefuseWhatTheyWouldLose) {
  const QString path = QDir(temporaryHome()).filePath(QStringLiteral("docs/季度报告.docx"));
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(OfficeFixture::writePackage(path, report()));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  // The body's paragraphs in order, table cells included; the picture and the field are locked.
  const auto context = ask(*editor, QStringLiteral("read_context"), {{"expectedRevision", 0}});
  ASSERT_TRUE(context.isOk()) << context.error().message.toStdString();
  QStringList listed;
  for (const QJsonValue& item : context.value().value("paragraphs").toArray())
    listed << QString::number(item["pi"].toInt()) + u':' + item["text"].toString() +
                  (item["editable"].toBool() ? QString() : QStringLiteral("🔒"));
  EXPECT_EQ(listed, (QStringList{"0:季度报告", "1:销售额同比增长百分之十。", "2:华东", "3:🔒",
                                 "4:1🔒", "5:结论"}));
  EXPECT_EQ(context.value().value("parts").toArray(), (QJsonArray{"body", "word/header1.xml"}));
  // Typing goes into the paragraphs an edit keeps whole; the picture's, the field's and the
  // header's say why they take none.
  EXPECT_EQ(
      eval(*editor,
           QStringLiteral("[...document.querySelectorAll('section.docx p')].map((p) =>"
                          " p.classList.contains('typable') ? p.dataset.pi :"
                          " p.classList.contains('untypable') && p.title ? '🔒' : '?').join(',')"))
          .toString(),
      QStringLiteral("🔒,0,1,2,🔒,🔒,5"));

  // What cannot be carried is refused whole: nothing changes, not even the other edit.
  const QJsonArray lossy{QJsonObject{{"pi", 0}, {"text", "新标题"}},
                         QJsonObject{{"pi", 3}, {"text", "没有图片"}}};
  const auto refused = ask(*editor, QStringLiteral("apply_edit"), {{"expectedRevision", 0}, {"edits", lossy}});
  ASSERT_FALSE(refused.isOk());
  EXPECT_TRUE(refused.error().message.contains(QStringLiteral("不能修改"))) << refused.error().message.toStdString();
  EXPECT_EQ(ask(*editor, QStringLiteral("get_state")).value().value("revision").toInt(), 0);

  // A preview, then its edits: a new title, a paragraph after the table's cell, the header.
  const QJsonArray edits{QJsonObject{{"pi", 0}, {"text", "年度报告"}},
                         QJsonObject{{"op", "insert"}, {"after", 2}, {"text", "华南"}},
                         QJsonObject{{"op", "delete"}, {"pi", 5}},
                         QJsonObject{{"part", "word/header1.xml"}, {"pi", 0}, {"text", "公开资料"}}};
  const auto preview = ask(*editor, QStringLiteral("preview_edit"), {{"expectedRevision", 0}, {"edits", edits}});
  ASSERT_TRUE(preview.isOk()) << preview.error().message.toStdString();
  EXPECT_EQ(preview.value().value("edits")[0]["before"].toString(), "季度报告");
  const auto applied = ask(*editor, QStringLiteral("apply_edit"),
                           {{"expectedRevision", 0}, {"previewId", preview.value().value("previewId")}});
  ASSERT_TRUE(applied.isOk()) << applied.error().message.toStdString();
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));

  eval(*editor, QStringLiteral("Array.from(document.querySelectorAll('header.bar button.primary')).pop().click(); true"));
  ASSERT_TRUE(waitUntil([&] { return !editor->dirty() && OfficeDeckFixture::entries(path) != original; }, 20s))
      << editor->status().toStdString();
  const QMap<QString, QByteArray> saved = OfficeDeckFixture::entries(path);
  EXPECT_EQ(saved.keys(), original.keys());
  for (const QString& name : original.keys())
    if (name != "word/document.xml" && name != "word/header1.xml")
      EXPECT_EQ(saved.value(name), original.value(name)) << name.toStdString();
  const QString body = QString::fromUtf8(saved.value("word/document.xml"));
  for (const char* kept : {"年度报告", "华南", "<w:drawing>", "w:fldSimple", "<w:tbl>", "Title", "<w:b/>"})
    EXPECT_TRUE(body.contains(QString::fromUtf8(kept))) << kept;
  EXPECT_FALSE(body.contains(QStringLiteral("结论")));
  EXPECT_TRUE(saved.value("word/header1.xml").contains("公开资料"));

  for (const bool dark : {false, true}) {
    eval(*editor, QStringLiteral("document.documentElement.dataset.theme = '%1'; true")
                      .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    editor->webView()->show();
    shoot(*editor->webView(), dark ? QStringLiteral("office-editor-docx-dark")
                                   : QStringLiteral("office-editor-docx-light"));
  }

  // In a narrow pane the bar's buttons move to a second row whole; no label breaks inside.
  editor->webView()->resize(360, 560);
  ASSERT_TRUE(
      waitUntil([&] { return eval(*editor, QStringLiteral("innerWidth")).toInt() == 360; }));
  EXPECT_EQ(eval(*editor, QStringLiteral("[...document.querySelectorAll('.bar button')]"
                                         ".filter(b => b.offsetParent && (b.offsetHeight > 36 ||"
                                         " b.getBoundingClientRect().right > innerWidth))"
                                         ".map(b => b.textContent).join(',')"))
                .toString(),
            QString());
}

// A document LibreOffice wrote, in a pane narrower than its page: the page is drawn whole, its
// Symbol-font bullets as glyphs the fonts have, the bar shows no read-only label, and an edit
// saves into the one part it changes, which LibreOffice reads back.
TEST_F(OfficeEditorDocxTest, ADocumentMadeElsewhereFitsItsPaneAndSavesTheEditOnly) {
  const QString path = writeFile(QStringLiteral("外来报告.docx"),
                                 contents(QStringLiteral(":/fixtures/libreoffice-report.docx")));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  editor->webView()->resize(560, 600);
  editor->webView()->show();
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_EQ(eval(*editor, QStringLiteral("!!document.querySelector('.bar .scope')")),
            QVariant(false));
  // Drawn whole: nothing of the page lies beyond the pane's sides.
  const QString fits = QStringLiteral(
      "(() => { const pane = document.querySelector('.docx-scroll');"
      " return !!pane.querySelector('section.docx') && pane.scrollWidth <= pane.clientWidth; })()");
  EXPECT_TRUE(waitUntil([&] { return eval(*editor, fits).toBool(); }));
  // The list's marks are glyphs the fonts have: a list marker or a mapped character, never one
  // of the symbol fonts' private characters.
  const QString marks = QStringLiteral(
      "Array.from(document.querySelectorAll('section.docx p[class*=\"-num-\"]')).map((p) => {"
      " const s = getComputedStyle(p); const b = getComputedStyle(p, '::before').content;"
      " return s.display === 'list-item' ? s.listStyleType : b; }).join('|')");
  const QString drawn = eval(*editor, marks).toString();
  EXPECT_TRUE(drawn.contains(QStringLiteral("disc")) || drawn.contains(QStringLiteral("•")))
      << drawn.toStdString();
  for (const QChar ch : drawn)
    EXPECT_FALSE(ch.unicode() >= 0xF000 && ch.unicode() <= 0xF0FF) << drawn.toStdString();
  for (const QString& theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
    ASSERT_EQ(outcome(ask(*editor, QStringLiteral("configure"), {{QStringLiteral("theme"), theme}})),
              QStringLiteral("ok"));
    shoot(*editor->webView(), QStringLiteral("office-editor-docx-libreoffice-") + theme);
  }

  const auto context = ask(*editor, QStringLiteral("read_context"), {{"expectedRevision", 0}});
  ASSERT_TRUE(context.isOk()) << context.error().message.toStdString();
  int pi = -1;
  for (const QJsonValue& item : context.value().value("paragraphs").toArray())
    if (item["text"].toString() == QStringLiteral("收入增长 12%")) pi = item["pi"].toInt();
  ASSERT_GE(pi, 0);
  const auto edited =
      ask(*editor, QStringLiteral("apply_edit"),
          {{"expectedRevision", 0},
           {"edits", QJsonArray{QJsonObject{{"pi", pi}, {"text", "收入增长 15%"}}}}});
  ASSERT_TRUE(edited.isOk()) << edited.error().message.toStdString();
  EXPECT_EQ(saveAndListChanged(*editor, path, original),
            QStringList{QStringLiteral("word/document.xml")})
      << editor->status().toStdString();

  const std::optional<QByteArray> back = libreOfficeReadBack(
      path, QStringLiteral("txt:Text (encoded):UTF8"), QStringLiteral("外来报告.txt"));
  if (!back) GTEST_SKIP() << "LibreOffice cannot read this kind here: no read-back";
  const QString text = QString::fromUtf8(*back);
  EXPECT_TRUE(text.contains(QStringLiteral("收入增长 15%")) &&
              text.contains(QStringLiteral("成本下降 5%")))
      << text.toStdString();
}

}  // namespace
