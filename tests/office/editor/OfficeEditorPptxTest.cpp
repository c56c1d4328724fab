// Presentations on the real page: the slides' objects and texts as their XML names them, text
// edits by shape id, the shapes an edit may not touch, and a save that rewrites only the slides
// that changed.
#include "OfficeDeckFixture.h"
#include "OfficeEditorRig.h"

#include "support/OfficeFixture.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QPdfSelection>

namespace {

using OfficeDeckFixture::Shape;
using OfficeEditorPptxTest = OfficeEditorRig;

const QByteArray kFieldBody =
    "<a:p><a:fld id=\"{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}\" type=\"slidenum\"><a:t>2</a:t>"
    "</a:fld></a:p>";

TEST_F(OfficeEditorPptxTest, TextEditsRewriteOnlyTheirSlidesAndRefuseWhatTheyWouldLose) {
  const QString path = QDir(temporaryHome()).filePath(QStringLiteral("docs/季度汇报.pptx"));
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_TRUE(OfficeFixture::writePackage(
      path, OfficeDeckFixture::deck({{{2, "标题 1", "季度汇报"}, {3, "正文 2", "收入增长"}},
                                     {{2, "标题 1", "下一步"}, {4, "页码 3", {}, kFieldBody}}})));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  // Each slide's texts; a slide's objects by id, name and kind.
  const auto context = ask(*editor, QStringLiteral("read_context"), {{"expectedRevision", 0}});
  ASSERT_TRUE(context.isOk()) << context.error().message.toStdString();
  const QJsonArray slides = context.value().value("slides").toArray();
  ASSERT_EQ(slides.size(), 2);
  EXPECT_EQ(slides[0]["texts"][1]["text"].toString(), "收入增长");
  EXPECT_TRUE(slides[0]["layout"].toString().startsWith("ppt/slideLayouts/"));
  const QString second = slides[1]["slideId"].toString();
  const QJsonObject target{{"kind", "objects"}, {"slideId", second}, {"ids", QJsonArray{"2", "4"}}};
  const auto objects = ask(*editor, QStringLiteral("read_context"),
                           {{"expectedRevision", 0}, {"query", "objects"}, {"target", target}});
  ASSERT_TRUE(objects.isOk()) << objects.error().message.toStdString();
  EXPECT_EQ(objects.value().value("objects").toArray(),
            (QJsonArray{QJsonObject{{"id", "2"}, {"name", "标题 1"}, {"kind", "sp"}},
                        QJsonObject{{"id", "4"}, {"name", "页码 3"}, {"kind", "sp"}}}));
  EXPECT_EQ(objects.value().value("total").toInt(), 2);
  // Typing goes into the text boxes an edit keeps whole; the one with a field says why not.
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("document.querySelector('.pptx-scroll').dataset.drawn"))
               .toString() == QStringLiteral("1");
  }));
  EXPECT_EQ(
      eval(*editor, QStringLiteral("[...document.querySelectorAll('.pptx-slide')].map((s) =>"
                                   " [...s.querySelectorAll('.el:not([data-design])')].map((e) =>"
                                   " e.dataset.id + (e.classList.contains('typable') ? '✎' :"
                                   " e.classList.contains('untypable') && e.title ? '🔒' : ''))"
                                   ".join(' ')).join('|')"))
          .toString(),
      QStringLiteral("2✎ 3✎|2✎ 4🔒"));

  // A shape with a field is refused whole: the other edit does not land either.
  const QJsonArray lossy{QJsonObject{{"slide", 2}, {"id", "2"}, {"text", "展望"}},
                         QJsonObject{{"slide", 2}, {"id", "4"}, {"text", "页"}}};
  const auto refused =
      ask(*editor, QStringLiteral("apply_edit"), {{"expectedRevision", 0}, {"edits", lossy}});
  ASSERT_FALSE(refused.isOk());
  EXPECT_TRUE(refused.error().message.contains(QStringLiteral("不能修改")))
      << refused.error().message.toStdString();
  EXPECT_EQ(ask(*editor, QStringLiteral("get_state")).value().value("revision").toInt(), 0);

  const QJsonArray edits{QJsonObject{{"target", QJsonObject{{"slideId", second}, {"id", "2"}}},
                                     {"text", "展望\n明年计划"}}};
  const auto applied =
      ask(*editor, QStringLiteral("apply_edit"), {{"expectedRevision", 0}, {"edits", edits}});
  ASSERT_TRUE(applied.isOk()) << applied.error().message.toStdString();
  ASSERT_TRUE(waitUntil([&] { return editor->dirty(); }));
  eval(*editor, QStringLiteral("Array.from(document.querySelectorAll('header.bar "
                               "button.primary')).pop().click(); true"));
  ASSERT_TRUE(waitUntil(
      [&] { return !editor->dirty() && OfficeDeckFixture::entries(path) != original; }, 20s))
      << editor->status().toStdString();
  const QMap<QString, QByteArray> saved = OfficeDeckFixture::entries(path);
  EXPECT_EQ(saved.keys(), original.keys());
  for (const QString& name : original.keys())
    if (name != "ppt/slides/slide2.xml")
      EXPECT_EQ(saved.value(name), original.value(name)) << name.toStdString();
  const QString slide = QString::fromUtf8(saved.value("ppt/slides/slide2.xml"));
  for (const char* kept : {"展望", "明年计划", "sz=\"2800\"", "a:fld", "页码 3"})
    EXPECT_TRUE(slide.contains(QString::fromUtf8(kept))) << kept;

  for (const bool dark : {false, true}) {
    eval(*editor, QStringLiteral("document.documentElement.dataset.theme = '%1'; true")
                      .arg(dark ? QStringLiteral("dark") : QStringLiteral("light")));
    editor->webView()->resize(1100, 700);
    editor->webView()->show();
    shoot(*editor->webView(), dark ? QStringLiteral("office-editor-pptx-dark")
                                   : QStringLiteral("office-editor-pptx-light"));
  }
}

// A long deck is drawn where it is read (the slides in view at once, the others as they come
// near), yet right after it opens the agent reads every slide, an edit of the last slide saves
// into that slide, and the last slide, found and scrolled to, is drawn with its edited text.
TEST_F(OfficeEditorPptxTest, ALongDeckIsWholeForReadsEditsAndSavesRightAfterItOpens) {
  constexpr int kSlides = 40;
  QList<QList<Shape>> slides;
  for (int i = 1; i <= kSlides; ++i)
    slides.append({{2, "标题 1", "第 " + QByteArray::number(i) + " 页"}, {3, "正文 2", "要点"}});
  const QString path = writeFile(QStringLiteral("长汇报.pptx"), {});
  ASSERT_TRUE(OfficeFixture::writePackage(path, OfficeDeckFixture::deck(slides)));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  editor->webView()->show();
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();

  const auto context =
      ask(*editor, QStringLiteral("read_context"), {{"expectedRevision", 0}, {"count", 500}});
  ASSERT_TRUE(context.isOk()) << context.error().message.toStdString();
  EXPECT_EQ(context.value().value("total").toInt(), kSlides);
  const QJsonArray read = context.value().value("slides").toArray();
  ASSERT_EQ(read.size(), kSlides);
  for (int i = 0; i < kSlides; ++i)
    EXPECT_EQ(read[i]["texts"][0]["text"].toString(), QStringLiteral("第 %1 页").arg(i + 1));
  const auto applied =
      ask(*editor, QStringLiteral("apply_edit"),
          {{"expectedRevision", 0},
           {"edits", QJsonArray{QJsonObject{{"slide", kSlides}, {"id", "2"}, {"text", "末页"}}}}});
  ASSERT_TRUE(applied.isOk()) << applied.error().message.toStdString();
  EXPECT_EQ(saveAndListChanged(*editor, path, original),
            QStringList{QStringLiteral("ppt/slides/slide40.xml")})
      << editor->status().toStdString();

  // Drawn: the first slides, the others holding their places at a slide's size.
  const auto drawnText = [&](int index) {
    return eval(*editor,
                QStringLiteral(
                    "(() => { const s = document.querySelectorAll("
                    "'.pptx-scroll > .pptx-slide')[%1]; return s && "
                    "!s.classList.contains('pptx-pending') ? "
                    "[...s.querySelectorAll('.el:not([data-design])')]"
                    ".map((e) => e.textContent.replace(/\\u00a0/g, ' ') + (e.classList.contains("
                    "'typable') ? '✎' : '')).join('|') : ''; })()")
                    .arg(index))
        .toString();
  };
  ASSERT_TRUE(waitUntil([&] {
    return eval(*editor, QStringLiteral("document.querySelector('.pptx-scroll').dataset.drawn"))
               .toString() == QStringLiteral("1");
  }));
  EXPECT_EQ(drawnText(0), QStringLiteral("第 1 页✎|要点✎"));
  EXPECT_EQ(eval(*editor, QStringLiteral("[...document.querySelectorAll('.pptx-scroll > "
                                         ".pptx-slide')].map((s) => s.offsetHeight + ':' + "
                                         "(s.classList.contains('pptx-pending') ? 0 : 1))"
                                         ".slice(0, 2).concat([document.querySelectorAll("
                                         "'.pptx-scroll > .pptx-slide').length]).join(',')"))
                .toString(),
            QStringLiteral("540:1,540:1,%1").arg(kSlides));
  const int drawnAtFirst =
      eval(*editor, QStringLiteral("document.querySelectorAll('.pptx-scroll "
                                   "> .pptx-slide:not(.pptx-pending)').length"))
          .toInt();
  EXPECT_GE(drawnAtFirst, 2);
  EXPECT_LT(drawnAtFirst, kSlides);
  // Found, the last slide is scrolled to and drawn there.
  const auto found = ask(*editor, QStringLiteral("locate"), {{"query", "末页"}});
  ASSERT_TRUE(found.isOk()) << found.error().message.toStdString();
  EXPECT_EQ(found.value().value("matches").toArray().first()["slide"].toInt(), kSlides);
  EXPECT_TRUE(waitUntil([&] { return drawnText(kSlides - 1) == QStringLiteral("末页✎|要点✎"); }))
      << drawnText(kSlides - 1).toStdString();
}

// A slide that is no XML, however late in the deck, ends the opening in the same clear error.
TEST_F(OfficeEditorPptxTest, AMalformedLastSlideEndsTheOpeningInItsError) {
  QList<QList<Shape>> slides;
  for (int i = 1; i <= 40; ++i)
    slides.append({{2, "标题 1", "第 " + QByteArray::number(i) + " 页"}});
  QList<std::pair<QString, QByteArray>> parts = OfficeDeckFixture::deck(slides);
  for (auto& [name, bytes] : parts)
    if (name == QStringLiteral("ppt/slides/slide40.xml")) bytes.chop(20);
  const QString path = writeFile(QStringLiteral("坏汇报.pptx"), {});
  ASSERT_TRUE(OfficeFixture::writePackage(path, parts));
  auto editor = open(path);
  ASSERT_TRUE(waitUntil(
      [&] { return editor->status().contains(QStringLiteral("演示文稿内容无法解析")); }, 30s))
      << editor->status().toStdString();
  EXPECT_TRUE(editor->status().contains(QStringLiteral("ppt/slides/slide40.xml")))
      << editor->status().toStdString();
  EXPECT_FALSE(editor->loaded());
}

// A deck LibreOffice wrote: the bar shows no read-only label, a text edit saves into its one
// slide, and LibreOffice draws the saved deck with the new text.
TEST_F(OfficeEditorPptxTest, ADeckMadeElsewhereSavesTheEditIntoItsSlideOnly) {
  const QString path = writeFile(QStringLiteral("外来汇报.pptx"),
                                 contents(QStringLiteral(":/fixtures/libreoffice-deck.pptx")));
  const QMap<QString, QByteArray> original = OfficeDeckFixture::entries(path);
  auto editor = open(path);
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_EQ(eval(*editor, QStringLiteral("!!document.querySelector('.bar .scope')")),
            QVariant(false));
  const auto context = ask(*editor, QStringLiteral("read_context"), {{"expectedRevision", 0}});
  ASSERT_TRUE(context.isOk()) << context.error().message.toStdString();
  QJsonObject target;
  for (const QJsonValue& slide : context.value().value("slides").toArray())
    for (const QJsonValue& text : slide["texts"].toArray())
      if (text["text"].toString() == QStringLiteral("收入增长 12%"))
        target = {{"slideId", slide["slideId"]}, {"id", text["id"]}};
  ASSERT_FALSE(target.isEmpty()) << QJsonDocument(context.value()).toJson().toStdString();
  const auto applied =
      ask(*editor, QStringLiteral("apply_edit"),
          {{"expectedRevision", 0},
           {"edits", QJsonArray{QJsonObject{{"target", target}, {"text", "收入增长 15%"}}}}});
  ASSERT_TRUE(applied.isOk()) << applied.error().message.toStdString();
  EXPECT_EQ(saveAndListChanged(*editor, path, original),
            QStringList{QStringLiteral("ppt/slides/slide1.xml")})
      << editor->status().toStdString();

  const std::optional<QByteArray> back =
      libreOfficeReadBack(path, QStringLiteral("pdf"), QStringLiteral("外来汇报.pdf"));
  if (!back) GTEST_SKIP() << "LibreOffice cannot read this kind here: no read-back";
  QBuffer buffer;
  buffer.setData(*back);
  buffer.open(QIODevice::ReadOnly);
  QPdfDocument pdf;
  pdf.load(&buffer);
  ASSERT_EQ(pdf.pageCount(), 2);
  EXPECT_TRUE(pdf.getAllText(0).text().contains(QStringLiteral("收入增长 15%")))
      << pdf.getAllText(0).text().toStdString();
}

}  // namespace
