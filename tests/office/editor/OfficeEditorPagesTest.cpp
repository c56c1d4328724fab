// Spare editor pages: a document opened on a spare goes through the same opening as on a page
// of its own, the spare of its kind is made again for the next one, and a spare is only handed
// to an editor of its own kind, page and profile.
#include "OfficeEditorRig.h"

#include "office/editor/OfficeEditorPages.h"
#include "web/ShippedPages.h"

#include <QUrlQuery>

namespace {

const QByteArray kSpareNotes = "# 周报\n\n本周完成报价单模板。\n";

class OfficeEditorPagesTest : public OfficeEditorRig {
 protected:
  std::unique_ptr<OfficeEditor> openOn(OfficeEditorPages& pages, const QString& path) {
    auto editor = std::make_unique<OfficeEditor>(path, OfficeEditor::Parts{owner.config,
                                                                           owner.settings,
                                                                           io,
                                                                           dialogs,
                                                                           profile,
                                                                           nullptr,
                                                                           clock,
                                                                           {},
                                                                           nullptr,
                                                                           clipboard,
                                                                           nullptr,
                                                                           {},
                                                                           &pages});
    editor->webView()->resize(900, 560);
    return editor;
  }
  static bool spareReady(OfficeEditorPages& pages, const QString& kind) {
    return waitUntil([&] { return pages.readyKinds().contains(kind); }, 30s);
  }
};

TEST_F(OfficeEditorPagesTest, ADocumentOpensOnTheSpareOfItsKindAndTheNextSpareFollows) {
  OfficeEditorPages pages(profile, {}, 0ms);
  pages.warm({QStringLiteral("markdown"), QStringLiteral("xlsx")});
  ASSERT_TRUE(spareReady(pages, QStringLiteral("markdown")));
  ASSERT_TRUE(spareReady(pages, QStringLiteral("xlsx")));

  const QString path = writeFile(QStringLiteral("周报.md"), kSpareNotes);
  LogCapture log(QStringLiteral("OfficeEditor"));
  auto editor = openOn(pages, path);
  EXPECT_FALSE(pages.readyKinds().contains(QStringLiteral("markdown"))) << "the spare was taken";
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_EQ(QUrlQuery(editor->webView()->currentURL()).queryItemValue(QStringLiteral("format")),
            QStringLiteral("markdown"));
  EXPECT_EQ(sent(log).mid(0, 3),
            (QStringList{QStringLiteral("configure"), QStringLiteral("configure"),
                         QStringLiteral("open")}));
  EXPECT_EQ(pageText(*editor), QString::fromUtf8(kSpareNotes));
  EXPECT_EQ(editor->documentKey(), editor->expectedKey());
  // Edits reach the app through the editor's own handler, not the spare's.
  const QJsonObject edit{{QStringLiteral("from"), 0},
                         {QStringLiteral("to"), 4},
                         {QStringLiteral("text"), QStringLiteral("# 第十周周报")},
                         {QStringLiteral("expectedRevision"), editor->revision()}};
  ASSERT_EQ(outcome(ask(*editor, QStringLiteral("apply_edit"), edit)), QStringLiteral("ok"));
  EXPECT_TRUE(waitUntil([&] { return editor->dirty(); }));

  // The next Markdown document finds a new spare; the workbook's stayed where it was.
  ASSERT_TRUE(spareReady(pages, QStringLiteral("markdown")));
  EXPECT_TRUE(pages.readyKinds().contains(QStringLiteral("xlsx")));
  auto second = openOn(pages, writeFile(QStringLiteral("第二份.md"), kSpareNotes));
  ASSERT_TRUE(opened(*second)) << second->status().toStdString();
  EXPECT_NE(second->instance(), editor->instance());
  EXPECT_EQ(pageText(*second), QString::fromUtf8(kSpareNotes));
}

// A user who opens no document pays for no page: the first document of a kind opens on a page
// of its own and makes the spare of that kind only.
TEST_F(OfficeEditorPagesTest, TheFirstDocumentOfAKindMakesThatKindsSpareAndNoOther) {
  OfficeEditorPages pages(profile, {}, 0ms);
  EXPECT_TRUE(pages.readyKinds().isEmpty());
  auto editor = openOn(pages, writeFile(QStringLiteral("周报.md"), kSpareNotes));
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  ASSERT_TRUE(spareReady(pages, QStringLiteral("markdown")));
  EXPECT_EQ(pages.readyKinds(), QStringList{QStringLiteral("markdown")});
}

TEST_F(OfficeEditorPagesTest, ASpareGoesOnlyToItsOwnKindPageAndProfile) {
  OfficeEditorPages pages(profile);
  pages.warm({QStringLiteral("markdown")});
  ASSERT_TRUE(spareReady(pages, QStringLiteral("markdown")));
  const QUrl base = ShippedPages::base(QString::fromLatin1(OfficeEditor::pageName));
  EXPECT_FALSE(pages.take(QStringLiteral("html"), base, profile));
  EXPECT_FALSE(pages.take(QStringLiteral("markdown"), QUrl(QStringLiteral("https://example.com/")),
                          profile));
  EXPECT_FALSE(pages.take(QStringLiteral("markdown"), base, nullptr));
  EXPECT_TRUE(pages.readyKinds().contains(QStringLiteral("markdown")));
  // An HTML document loads its own page and leaves the Markdown spare alone.
  auto editor = openOn(pages, writeFile(QStringLiteral("说明.html"), "<p>说明</p>"));
  ASSERT_TRUE(opened(*editor)) << editor->status().toStdString();
  EXPECT_TRUE(pages.readyKinds().contains(QStringLiteral("markdown")));
  pages.clear();
  EXPECT_TRUE(pages.readyKinds().isEmpty());
}

// A spare may wait for hours: once the app has heard it, it stops announcing itself (it went on
// every second until a document came, each time with a mark on its timeline).
TEST_F(OfficeEditorPagesTest, ASpareStopsAnnouncingItselfOnceHeard) {
  OfficeEditorPages pages(profile);
  pages.warm({QStringLiteral("markdown")});
  ASSERT_TRUE(spareReady(pages, QStringLiteral("markdown")));
  std::optional<OfficeEditorPages::Page> page =
      pages.take(QStringLiteral("markdown"),
                 ShippedPages::base(QString::fromLatin1(OfficeEditor::pageName)), profile);
  ASSERT_TRUE(page);
  const std::unique_ptr<WebView> view(page->view);
  const auto announcements = [&] {
    int count = -1;
    view->evaluate(QStringLiteral("performance.getEntriesByName('velto-ready').length"),
                   [&](const QVariant& value) { count = value.toInt(); });
    EXPECT_TRUE(waitUntil([&] { return count >= 0; }, 10s));
    return count;
  };
  const int heard = announcements();
  // One more may have been on its way as the app answered; still announcing, three more come.
  EXPECT_FALSE(waitUntil([&] { return announcements() > heard + 1; }, 3500ms));
}

}  // namespace
