// PDF documents on the real page: pdf.js shows them, pdf-lib changes them, and the app writes
// what the page saves. Every fixture is made here: QPdfWriter for ordinary files, and small
// hand-built files for the encrypted and signed ones that nothing must write over.
#include "OfficeEditorRig.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QPageSize>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QWebEngineView>

namespace {

// A PDF with one page per entry, each entry's lines set in a CJK-capable font.
QByteArray writtenPdf(const QList<QStringList>& pages) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QPdfWriter writer(&buffer);
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setResolution(72);
  QPainter painter(&writer);
  painter.setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 14));
  for (qsizetype page = 0; page < pages.size(); ++page) {
    if (page > 0) writer.newPage();
    int y = 80;
    for (const QString& line : pages.at(page)) {
      painter.drawText(72, y, line);
      y += 28;
    }
  }
  painter.end();
  return bytes;
}

// Lays numbered objects out as a PDF file with a correct cross-reference table.
QByteArray assembledPdf(const QList<QByteArray>& objects, const QByteArray& trailer) {
  QByteArray out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  QList<qsizetype> offsets;
  for (qsizetype i = 0; i < objects.size(); ++i) {
    offsets << out.size();
    out += QByteArray::number(i + 1) + " 0 obj\n" + objects.at(i) + "\nendobj\n";
  }
  const qsizetype xref = out.size();
  out += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (const qsizetype offset : offsets)
    out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
  out += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " + trailer +
         " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
  return out;
}

QByteArray rc4(const QByteArray& key, const QByteArray& data) {
  unsigned char s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<unsigned char>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + static_cast<unsigned char>(key[i % key.size()])) & 0xFF;
    std::swap(s[i], s[j]);
  }
  QByteArray out = data;
  for (int n = 0, i = 0, j = 0; n < out.size(); ++n) {
    i = (i + 1) & 0xFF;
    j = (j + s[i]) & 0xFF;
    std::swap(s[i], s[j]);
    out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 0xFF]);
  }
  return out;
}

QByteArray md5(const QByteArray& data) {
  return QCryptographicHash::hash(data, QCryptographicHash::Md5);
}

const QByteArray kPageText = "BT /F1 18 Tf 72 720 Td (Quarterly contract total) Tj ET";

// One page that anyone may open (empty user password) but only the owner may change: the
// standard 40-bit security handler, as older office suites wrote it.
QByteArray encryptedPdf() {
  const QByteArray pad = QByteArray::fromHex(
      "28BF4E5E4E758A4164004E56FFFA01082E2E00B6D0683E802F0CA9FE6453697A");
  const QByteArray id = md5("velto-fixture");
  const qint32 permissions = -3904;
  const QByteArray owner = rc4(md5(QByteArray("owner").append(pad.left(27))).left(5), pad);
  QByteArray p(4, '\0');
  for (int i = 0; i < 4; ++i) p[i] = static_cast<char>((permissions >> (8 * i)) & 0xFF);
  const QByteArray key = md5(pad + owner + p + id).left(5);
  const QByteArray user = rc4(key, pad);
  const QByteArray objectKey = md5(key + QByteArray::fromHex("040000") + QByteArray(2, '\0')).left(10);
  const QByteArray stream = rc4(objectKey, kPageText);
  return assembledPdf(
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
       "/Resources << /Font << /F1 5 0 R >> >> >>",
       "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Filter /Standard /V 1 /R 2 /Length 40 /O <" + owner.toHex() + "> /U <" +
           user.toHex() + "> /P " + QByteArray::number(permissions) + " >>"},
      "/Encrypt 6 0 R /ID [<" + id.toHex() + "> <" + id.toHex() + ">]");
}

// One page with a filled signature field: rewriting it would break the signature.
QByteArray signedPdf() {
  return assembledPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
       "/Resources << /Font << /F1 7 0 R >> >> /Annots [6 0 R] >>",
       "<< /Length " + QByteArray::number(kPageText.size()) + " >>\nstream\n" + kPageText +
           "\nendstream",
       "<< /Fields [6 0 R] /SigFlags 3 >>",
       "<< /Type /Annot /Subtype /Widget /FT /Sig /T (Signature1) /Rect [0 0 0 0] /F 132 "
       "/P 3 0 R /V 8 0 R >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
       "<< /Type /Sig /Filter /Adobe.PPKLite /SubFilter /adbe.pkcs7.detached "
       "/ByteRange [0 10 20 10] /Contents <" + QByteArray(64, '0') + "> >>"},
      {});
}

// Prints the print view to a PDF file in place of paper, so that its text can be read back.
class PdfFilePrinter final : public OfficePrinter {
 public:
  QString file;
  void print(QWebEngineView& view, Done done) override {
    QObject::connect(
        view.page(), &QWebEnginePage::pdfPrintingFinished, view.page(),
        [done](const QString&, bool ok) { done(ok, ok ? QString() : QStringLiteral("打印失败")); },
        Qt::SingleShotConnection);
    view.page()->printToPdf(file);
  }
};

// One page with a text field and a check box.
QByteArray formPdf() {
  const QByteArray box = "<< /Type /XObject /Subtype /Form /BBox [0 0 18 18] /Length 0 >>\nstream\n\nendstream";
  return assembledPdf(
      {"<< /Type /Catalog /Pages 2 0 R /AcroForm 5 0 R >>",
       "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
       "/Resources << /Font << /F1 8 0 R >> >> /Annots [6 0 R 7 0 R] >>",
       "<< /Length " + QByteArray::number(kPageText.size()) + " >>\nstream\n" + kPageText +
           "\nendstream",
       "<< /Fields [6 0 R 7 0 R] /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 8 0 R >> >> >>",
       "<< /Type /Annot /Subtype /Widget /FT /Tx /T (Customer) /Rect [72 600 300 620] /P 3 0 R "
       "/F 4 /DA (/Helv 12 Tf 0 g) >>",
       "<< /Type /Annot /Subtype /Widget /FT /Btn /T (Approved) /Rect [72 560 90 578] /P 3 0 R "
       "/F 4 /V /Off /AS /Off /AP << /N << /Yes 9 0 R /Off 10 0 R >> >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>", box, box},
      {});
}

class OfficeEditorPdfTest : public OfficeEditorRig {
 protected:
  qint64 pageRevision(OfficeEditor& editor) {
    return ask(editor, QStringLiteral("get_state")).value().value(QStringLiteral("revision")).toInteger();
  }
  QJsonObject context(OfficeEditor& editor, const QString& query) {
    const auto answer = ask(editor, QStringLiteral("read_context"),
                            {{QStringLiteral("expectedRevision"), pageRevision(editor)},
                             {QStringLiteral("query"), query}});
    EXPECT_TRUE(answer.isOk()) << query.toStdString() << ": " << outcome(answer).toStdString();
    return answer.isOk() ? answer.value() : QJsonObject{};
  }
  int annotations(OfficeEditor& editor) {
    return context(editor, QStringLiteral("annotations")).value(QStringLiteral("count")).toInt(-1);
  }
  // Previews `operations` and applies the preview, as an agent does; the apply's outcome.
  QString edit(OfficeEditor& editor, const QJsonArray& operations) {
    const qint64 revision = pageRevision(editor);
    const auto preview = ask(editor, QStringLiteral("preview_edit"),
                             {{QStringLiteral("expectedRevision"), revision},
                              {QStringLiteral("operations"), operations}});
    if (!preview.isOk()) return preview.error().message;
    return outcome(ask(editor, QStringLiteral("apply_edit"),
                       {{QStringLiteral("expectedRevision"), revision},
                        {QStringLiteral("previewId"), preview.value().value(QStringLiteral("previewId"))}}));
  }
  // Selects, in page `page`'s text layer, the run of text that contains `text`.
  void selectText(OfficeEditor& editor, int page, const QString& text) {
    eval(editor, QStringLiteral("document.querySelector('.pdf-sheet[data-page=\"%1\"]').scrollIntoView(); true").arg(page));
    ASSERT_TRUE(waitUntil([&] {
      return eval(editor, QStringLiteral("!!document.querySelector('.pdf-sheet[data-page=\"%1\"][data-ready=\"1\"]')")
                              .arg(page)).toBool();
    }, 20s));
    ASSERT_TRUE(eval(editor, QStringLiteral(
        "(function () { var spans = document.querySelectorAll('.pdf-sheet[data-page=\"%1\"] .textLayer span');"
        "  for (var i = 0; i < spans.length; i++) if (spans[i].textContent.indexOf('%2') >= 0) {"
        "    window.getSelection().selectAllChildren(spans[i]); return true; }"
        "  return false; })()").arg(page).arg(text)).toBool())
        << text.toStdString() << " in " << eval(editor, QStringLiteral("Array.from(document.querySelectorAll("
            "'.pdf-sheet[data-page=\"%1\"] .textLayer span')).map(function (s) { return s.textContent; }).join('|')").arg(page)).toString().toStdString();
  }
  OfficeOutcome<OfficeDone> capture(OfficeEditor& editor) {
    std::optional<OfficeOutcome<OfficeDone>> out;
    editor.addSelectionReference(std::nullopt, [&](OfficeOutcome<OfficeDone> done) { out = done; });
    EXPECT_TRUE(waitUntil([&] { return out.has_value(); }, 20s));
    return out.value_or(OfficeOutcome<OfficeDone>(OfficeError{QStringLiteral("<no answer>")}));
  }
};

TEST_F(OfficeEditorPdfTest, HighlightsUndoesAndSavesAnAnnotationThatReopens) {
  const QString path = writeFile(QStringLiteral("合同.pdf"),
                                 writtenPdf({{QStringLiteral("采购合同"), QStringLiteral("合同总价 九千元")},
                                             {QStringLiteral("第二页 付款方式")}}));
  const QByteArray original = contents(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  const QJsonObject caps = context(*editor, QStringLiteral("capabilities"));
  EXPECT_EQ(caps.value(QStringLiteral("version")).toString(), QStringLiteral("pdf-edit-1"));
  EXPECT_TRUE(caps.value(QStringLiteral("operations")).toObject().contains(QStringLiteral("highlight")));
  EXPECT_TRUE(caps.value(QStringLiteral("commands")).toArray().contains(QStringLiteral("apply_edit")));
  EXPECT_EQ(caps.value(QStringLiteral("pages")).toInt(), 2);
  ASSERT_EQ(annotations(*editor), 0);

  // Where the text is, then a highlight over it.
  const auto found = ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("合同总价")}});
  ASSERT_TRUE(found.isOk()) << outcome(found).toStdString();
  const QJsonObject match = found.value().value(QStringLiteral("matches")).toArray().first().toObject();
  ASSERT_EQ(match.value(QStringLiteral("page")).toInt(), 1);
  const QJsonArray rect = match.value(QStringLiteral("rect")).toArray();
  ASSERT_EQ(rect.size(), 4);
  EXPECT_EQ(edit(*editor, {QJsonObject{{QStringLiteral("type"), QStringLiteral("highlight")},
                                       {QStringLiteral("page"), 1},
                                       {QStringLiteral("rect"), rect},
                                       {QStringLiteral("text"), QStringLiteral("核对金额")}}}),
            QStringLiteral("ok"));
  EXPECT_TRUE(waitUntil([&] { return editor->dirty(); }));

  // A note, undone again.
  ASSERT_EQ(edit(*editor, {QJsonObject{{QStringLiteral("type"), QStringLiteral("note")},
                                       {QStringLiteral("page"), 2},
                                       {QStringLiteral("x"), 300},
                                       {QStringLiteral("y"), 700},
                                       {QStringLiteral("text"), QStringLiteral("补签字页")}}}),
            QStringLiteral("ok"));
  EXPECT_EQ(annotations(*editor), 2);
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("undo_edit"))), QStringLiteral("ok"));
  EXPECT_EQ(annotations(*editor), 1);

  // Refused before anything changes.
  struct Refusal {
    QJsonObject operation;
    QString expected;
  };
  const Refusal refusals[] = {
      {{{QStringLiteral("type"), QStringLiteral("highlight")}, {QStringLiteral("page"), 3}, {QStringLiteral("rect"), rect}},
       QStringLiteral("页码超出范围")},
      {{{QStringLiteral("type"), QStringLiteral("redact")}, {QStringLiteral("page"), 1}},
       QStringLiteral("不支持的操作 redact")},
      {{{QStringLiteral("type"), QStringLiteral("field")}, {QStringLiteral("name"), QStringLiteral("客户")}, {QStringLiteral("value"), QStringLiteral("甲")}},
       QStringLiteral("此 PDF 没有表单")},
      {{{QStringLiteral("type"), QStringLiteral("text")}, {QStringLiteral("page"), 1}, {QStringLiteral("x"), 72}, {QStringLiteral("y"), 72}, {QStringLiteral("text"), QStringLiteral("已审")}},
       QStringLiteral("添加的文字只支持西文字符（页面未带中文字体），请改用批注")},
  };
  for (const Refusal& refusal : refusals)
    EXPECT_EQ(edit(*editor, {refusal.operation}), refusal.expected);
  EXPECT_EQ(annotations(*editor), 1);
  EXPECT_EQ(contents(path), original);

  // Saved on its own, as the agent is told to; the page reports the write.
  ASSERT_EQ(edit(*editor, {QJsonObject{{QStringLiteral("type"), QStringLiteral("save")},
                                       {QStringLiteral("saveAs"), false}}}),
            QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] {
    return context(*editor, QStringLiteral("export_info"))
               .value(QStringLiteral("saveState")).toObject().value(QStringLiteral("status"))
               .toString() == QStringLiteral("saved");
  }, 20s)) << editor->status().toStdString();
  EXPECT_FALSE(ask(*editor, QStringLiteral("get_state")).value().value(QStringLiteral("saving")).toBool());
  EXPECT_TRUE(waitUntil([&] { return !editor->dirty(); }));
  EXPECT_NE(contents(path), original);
  EXPECT_TRUE(contents(path).startsWith("%PDF-"));

  editor->webView()->resize(960, 600);
  editor->webView()->show();
  for (const char* theme : {"light", "dark"}) {
    ASSERT_EQ(outcome(ask(*editor, QStringLiteral("configure"), {{QStringLiteral("theme"), QString::fromLatin1(theme)}})),
              QStringLiteral("ok"));
    shoot(*editor->webView(), QStringLiteral("office-editor-pdf-") + QString::fromLatin1(theme));
  }
  editor->teardown();

  // Opened again from disk: one more annotation than the file had, the highlight with its note.
  auto again = open(path);
  ASSERT_TRUE(opened(*again)) << again->status().toStdString();
  const QJsonObject listed = context(*again, QStringLiteral("annotations"));
  ASSERT_EQ(listed.value(QStringLiteral("count")).toInt(), 1);
  const QJsonObject annotation = listed.value(QStringLiteral("annotations")).toArray().first().toObject();
  EXPECT_EQ(annotation.value(QStringLiteral("subtype")).toString(), QStringLiteral("Highlight"));
  EXPECT_EQ(annotation.value(QStringLiteral("text")).toString(), QStringLiteral("核对金额"));
  EXPECT_EQ(annotation.value(QStringLiteral("page")).toInt(), 1);
}

TEST_F(OfficeEditorPdfTest, QuotesTheSelectedTextWithItsPage) {
  const QString path = writeFile(QStringLiteral("报告.pdf"),
                                 writtenPdf({{QStringLiteral("年度报告 营业收入增长")},
                                             {QStringLiteral("风险提示 汇率波动")}}));
  auto editor = open(path);
  editor->webView()->show();  // pages are drawn, and their text laid out, only when shown
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  struct Case {
    int page;  // 0: nothing selected
    QString text;
    QString expected;
  };
  const Case cases[] = {
      {0, {}, QStringLiteral("请先选择文字；扫描 PDF 需先识别文字")},
      {1, QStringLiteral("年度报告"), QStringLiteral("ok")},
      {2, QStringLiteral("汇率波动"), QStringLiteral("ok")},
  };
  for (const Case& c : cases) {
    if (c.page == 0) eval(*editor, QStringLiteral("window.getSelection().removeAllRanges(); true"));
    else selectText(*editor, c.page, c.text);
    const OfficeOutcome<OfficeDone> done = capture(*editor);
    EXPECT_EQ(done.isOk() ? QStringLiteral("ok") : done.error().message, c.expected) << c.page;
  }
  ASSERT_EQ(editor->references().items().size(), 2);
  const QJsonObject first = editor->references().items().at(0).selection;
  // Read as the characters shown, whatever look-alikes the file's font maps them to.
  EXPECT_TRUE(first.value(QStringLiteral("text")).toString().contains(QStringLiteral("年度报告 营业收入增长")))
      << first.value(QStringLiteral("text")).toString().toStdString();
  EXPECT_EQ(first.value(QStringLiteral("page")).toInt(), 1);
  EXPECT_TRUE(first.value(QStringLiteral("readOnlyContent")).toBool());
  const QJsonObject last = editor->references().items().at(1).selection;
  EXPECT_TRUE(last.value(QStringLiteral("text")).toString().contains(QStringLiteral("风险提示 汇率波动")));
  EXPECT_EQ(last.value(QStringLiteral("page")).toInt(), 2);
  EXPECT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("document.querySelectorAll('.references .chip').length")).toInt() == 2;
  }));

  // The person's own highlight of the selection: over the selected words, on their page.
  eval(*editor, QStringLiteral("Array.from(document.querySelectorAll('button')).filter(function (b) {"
                               " return b.textContent === '高亮' && b.offsetParent; })[0].click(); true"));
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }, 20s));
  ASSERT_EQ(annotations(*editor), 1);
  const QJsonObject highlight = context(*editor, QStringLiteral("annotations"))
                                    .value(QStringLiteral("annotations")).toArray().first().toObject();
  EXPECT_EQ(highlight.value(QStringLiteral("page")).toInt(), 2);
  const QJsonArray box = highlight.value(QStringLiteral("rect")).toArray();
  const auto found = ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("汇率波动")}});
  const QJsonArray words = found.value().value(QStringLiteral("matches")).toArray().first()
                               .toObject().value(QStringLiteral("rect")).toArray();
  ASSERT_EQ(box.size(), 4);
  ASSERT_EQ(words.size(), 4);
  // The box of the selected run covers the words' baseline and stays near them.
  EXPECT_LE(box[0].toDouble(), words[0].toDouble() + 2);
  EXPECT_GE(box[2].toDouble(), words[2].toDouble() - 2);
  EXPECT_LE(box[1].toDouble(), words[1].toDouble() + 1);
  EXPECT_GE(box[3].toDouble(), words[1].toDouble());
  EXPECT_LT(box[3].toDouble() - box[1].toDouble(), 40);
}

// A reader who scrolls to the end of a long PDF holds the pages around them, not every page
// they passed; a page let go is drawn again, with its text, when they come back to it.
TEST_F(OfficeEditorPdfTest, HoldsOnlyThePagesNearTheViewWhileScrolling) {
  QList<QStringList> pages;
  for (int page = 1; page <= 14; ++page)
    pages.append({QStringLiteral("第 %1 页 经营回顾").arg(page)});
  auto editor = open(writeFile(QStringLiteral("长报告.pdf"), writtenPdf(pages)));
  editor->webView()->show();
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  const auto sheet = [](int page) {
    return QStringLiteral("document.querySelector('.pdf-sheet[data-page=\"%1\"]')").arg(page);
  };
  const auto reach = [&](int page) {
    eval(*editor, sheet(page) + QStringLiteral(".scrollIntoView(); true"));
    return waitUntil(
        [&] {
          return eval(*editor, sheet(page) + QStringLiteral(".dataset.ready === '1'")).toBool();
        },
        20s);
  };
  for (int page = 1; page <= pages.size(); ++page) ASSERT_TRUE(reach(page)) << page;
  const auto drawn = [&] {
    return eval(*editor, QStringLiteral("Array.from(document.querySelectorAll('.pdf-sheet'))"
                                        ".filter((s) => s.querySelector('canvas'))"
                                        ".map((s) => s.dataset.page).join(',')"))
        .toString()
        .split(u',');
  };
  EXPECT_LE(drawn().size(), 7) << drawn().join(u',').toStdString();
  EXPECT_FALSE(drawn().contains(QStringLiteral("1"))) << drawn().join(u',').toStdString();

  ASSERT_TRUE(reach(1));
  EXPECT_GT(eval(*editor, sheet(1) + QStringLiteral(".querySelectorAll('.textLayer span').length"))
                .toInt(),
            0);
  EXPECT_FALSE(drawn().contains(QString::number(pages.size()))) << drawn().join(u',').toStdString();
}

// The page shows the first page as soon as pdf.js has read it; the whole file is still there for
// whatever reads past it the moment the opening is done.
TEST_F(OfficeEditorPdfTest, ReadsTheLastPageTheMomentItIsOpened) {
  QList<QStringList> pages;
  for (int page = 1; page <= 40; ++page) pages.append({QStringLiteral("第 %1 页 附注").arg(page)});
  auto editor = open(writeFile(QStringLiteral("附注.pdf"), writtenPdf(pages)));
  editor->webView()->show();
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  const QJsonObject last = ask(*editor, QStringLiteral("read_context"),
                               {{QStringLiteral("expectedRevision"), pageRevision(*editor)},
                                {QStringLiteral("query"), QStringLiteral("text")},
                                {QStringLiteral("page"), 40}})
                               .value();
  EXPECT_EQ(last.value(QStringLiteral("pages")).toInt(), 40);
  EXPECT_EQ(last.value(QStringLiteral("text")).toString(), QStringLiteral("第 40 页 附注"));
  const auto found = ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("第 40 页")}});
  ASSERT_TRUE(found.isOk()) << outcome(found).toStdString();
  EXPECT_EQ(found.value().value(QStringLiteral("matches")).toArray().at(0)[QStringLiteral("page")].toInt(), 40);
  // The last page is laid out at its own size (A4 at 1.25 CSS pixels a point) and drawn there.
  const QString sheet = QStringLiteral("document.querySelector('.pdf-sheet[data-page=\"40\"]')");
  ASSERT_TRUE(waitUntil([&] { return eval(*editor, sheet + QStringLiteral(".dataset.ready === '1'")).toBool(); }, 20s));
  EXPECT_EQ(eval(*editor, sheet + QStringLiteral(".style.width + ' ' + ") + sheet + QStringLiteral(".style.height")).toString(),
            QStringLiteral("743.75px 1052.5px"));

  // The file changed on disk is read again in the same page, and checked again: the same pdf.js
  // worker reads it, and the page itself finds it signed.
  writeFile(QStringLiteral("附注.pdf"), signedPdf());
  bool checked = false;
  editor->checkDiskChanges(true, [&] { checked = true; });
  ASSERT_TRUE(waitUntil([&] { return checked; }, 20s));
  EXPECT_TRUE(waitUntil([&] { return editor->readOnly(); }));
  EXPECT_EQ(context(*editor, QStringLiteral("capabilities")).value(QStringLiteral("protection")).toString(),
            QStringLiteral("signed"));
  EXPECT_EQ(ask(*editor, QStringLiteral("get_state")).value().value(QStringLiteral("pages")).toInt(), 1);
  const auto again = ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("contract total")}});
  EXPECT_EQ(again.isOk() ? again.value().value(QStringLiteral("matches")).toArray().size() : -1, 1);
}

TEST_F(OfficeEditorPdfTest, ProtectedFilesOpenForViewingOnlyAndAreNeverWritten) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString protection;
    QString refusal;
  };
  const Case cases[] = {
      {"加密.pdf", encryptedPdf(), QStringLiteral("encrypted"), QStringLiteral("此 PDF 已加密，只能查看")},
      {"签名.pdf", signedPdf(), QStringLiteral("signed"),
       QStringLiteral("此 PDF 带有数字签名，修改会使签名失效，只能查看")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = writeFile(QString::fromUtf8(c.name), c.bytes);
    auto editor = open(path);
    ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
    EXPECT_TRUE(waitUntil([&] { return editor->readOnly(); }));

    // Shown and readable, with nothing declared that would change it.
    const QJsonObject caps = context(*editor, QStringLiteral("capabilities"));
    EXPECT_EQ(caps.value(QStringLiteral("protection")).toString(), c.protection);
    EXPECT_FALSE(caps.contains(QStringLiteral("operations")));
    EXPECT_FALSE(caps.value(QStringLiteral("commands")).toArray().contains(QStringLiteral("apply_edit")));
    const auto found = ask(*editor, QStringLiteral("locate"), {{QStringLiteral("query"), QStringLiteral("contract total")}});
    EXPECT_EQ(found.isOk() ? found.value().value(QStringLiteral("matches")).toArray().size() : -1, 1);

    EXPECT_EQ(edit(*editor, {QJsonObject{{QStringLiteral("type"), QStringLiteral("note")},
                                         {QStringLiteral("page"), 1},
                                         {QStringLiteral("x"), 72},
                                         {QStringLiteral("y"), 72},
                                         {QStringLiteral("text"), QStringLiteral("改")}}}),
              c.refusal);
    EXPECT_EQ(outcome(ask(*editor, QStringLiteral("set_mode"), {{QStringLiteral("mode"), QStringLiteral("edit")}})),
              QStringLiteral("ok"));
    EXPECT_TRUE(editor->readOnly());

    // A save finds nothing to write: the page refuses to export it.
    std::optional<OfficeOutcome<OfficeDone>> saved;
    editor->save(false, [&](OfficeOutcome<OfficeDone> done) { saved = done; });
    ASSERT_TRUE(waitUntil([&] { return saved.has_value(); }, 20s));
    EXPECT_FALSE(saved->isOk());
    EXPECT_EQ(contents(path), c.bytes);
  }
}

TEST_F(OfficeEditorPdfTest, FillsFormFieldsThatReopenFilled) {
  const QString path = writeFile(QStringLiteral("申请表.pdf"), formPdf());
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  const auto field = [](const QString& name, const QJsonValue& value) {
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("field")},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("value"), value}};
  };
  struct Case {
    QJsonObject operation;
    QString expected;
  };
  const Case cases[] = {
      {field(QStringLiteral("Customer"), QStringLiteral("华东贸易有限公司")), QStringLiteral("ok")},
      {field(QStringLiteral("Approved"), true), QStringLiteral("ok")},
      {field(QStringLiteral("Approved"), QStringLiteral("是")), QStringLiteral("复选框的值必须是 true 或 false")},
      {field(QStringLiteral("Signer"), QStringLiteral("张三")), QStringLiteral("找不到表单字段 Signer")},
  };
  for (const Case& c : cases) EXPECT_EQ(edit(*editor, {c.operation}), c.expected);
  ASSERT_EQ(edit(*editor, {QJsonObject{{QStringLiteral("type"), QStringLiteral("save")}}}),
            QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] { return !editor->dirty() && !editor->saving(); }, 20s))
      << editor->status().toStdString();
  editor->teardown();

  auto again = open(path);
  ASSERT_TRUE(opened(*again)) << again->status().toStdString();
  QStringList values;
  for (const QJsonValue& item : context(*again, QStringLiteral("fields")).value(QStringLiteral("fields")).toArray())
    values << item[QStringLiteral("name")].toString() + u'=' + item[QStringLiteral("value")].toVariant().toString();
  values.sort();
  EXPECT_EQ(values, (QStringList{QStringLiteral("Approved=Yes"), QStringLiteral("Customer=华东贸易有限公司")}));
}

TEST_F(OfficeEditorPdfTest, KeepsUnsavedChangesAsADraftToRecover) {
  const QString path = writeFile(QStringLiteral("草稿.pdf"), writtenPdf({{QStringLiteral("待审阅")}}));
  const QByteArray original = contents(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_EQ(edit(*editor, {QJsonObject{{QStringLiteral("type"), QStringLiteral("note")},
                                       {QStringLiteral("page"), 1},
                                       {QStringLiteral("x"), 72},
                                       {QStringLiteral("y"), 700},
                                       {QStringLiteral("text"), QStringLiteral("请补充")}}}),
            QStringLiteral("ok"));
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("request_close"), {{QStringLiteral("discard"), false}})),
            QStringLiteral("ok"));
  editor->teardown();

  dialogs.answers = {0};  // 恢复
  auto again = open(path);
  ASSERT_TRUE(opened(*again)) << again->status().toStdString();
  ASSERT_EQ(dialogs.asked.size(), 1);
  EXPECT_TRUE(dialogs.asked.first().startsWith(QStringLiteral("恢复文件|")));
  EXPECT_EQ(annotations(*again), 1);
  EXPECT_TRUE(waitUntil([&] { return again->dirty(); }));
  EXPECT_EQ(contents(path), original);
}

TEST_F(OfficeEditorPdfTest, PrintsTheTextOfEveryPage) {
  const QString path = writeFile(QStringLiteral("报价.pdf"),
                                 writtenPdf({{QStringLiteral("报价单 办公椅二十把")},
                                             {QStringLiteral("合计九千元 含税")}}));
  auto printer = std::make_shared<PdfFilePrinter>();
  printer->file = QDir(temporaryHome()).filePath(QStringLiteral("printed.pdf"));
  auto editor = std::make_unique<OfficeEditor>(
      path, OfficeEditor::Parts{owner.config, owner.settings, io, dialogs, profile, nullptr, clock,
                                {}, printer, clipboard, nullptr, {}});
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("print"))), QStringLiteral("ok"));
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("document.querySelector('#pdf').parentElement.previousElementSibling.querySelector('.state').textContent"))
               .toString() == QStringLiteral("已送去打印");
  }, 30s)) << editor->status().toStdString();
  QPdfDocument pdf;
  ASSERT_EQ(pdf.load(printer->file), QPdfDocument::Error::None);
  ASSERT_EQ(pdf.pageCount(), 2);
  EXPECT_TRUE(pdf.getAllText(0).text().contains(QStringLiteral("报价单 办公椅")))
      << pdf.getAllText(0).text().toStdString();
  EXPECT_TRUE(pdf.getAllText(1).text().contains(QStringLiteral("合计九千元")))
      << pdf.getAllText(1).text().toStdString();
}

}  // namespace
