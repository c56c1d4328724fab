#include "chat/render/ChatMarkdownView.h"
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"
#include "support/BuildPaths.h"
#include "ui/SemanticColors.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

QString fixture(const QString& name) {
  QFile file(QString::fromStdString(velto::test::buildPath(VELTO_CHAT_RENDER_FIXTURES "/")) + name +
             QStringLiteral(".md"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
  return QString::fromUtf8(file.readAll());
}

QString galleryFolder() {
  QString build = qEnvironmentVariable("VELTO_BUILD_DIR");
  if (build.isEmpty()) build = QDir::currentPath();
  return build + QStringLiteral("/gallery");
}

// The fixture drawn at a chat row's width on the reply bubble's background, saved at 2x as
// <gallery>/chat-render-<name>-<light|dark>.png.
QImage renderFixture(MarkdownRenderCache& cache, const QString& name, bool dark) {
  const MarkdownTheme& theme = MarkdownTheme::forDarkMode(dark);
  ChatMarkdownView view;
  view.setPrepared(cache.prepared(fixture(name), theme));
  const int width = 640;
  view.resize(width, view.heightForWidth(width));
  const int margin = 20;
  const qreal scale = 2;
  QImage image(QSize(width + 2 * margin, view.height() + 2 * margin) * scale,
               QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(scale);
  image.fill(SemanticColors::forDarkMode(dark).aiBubbleBackground);
  {
    QPainter painter(&image);
    view.render(&painter, QPoint(margin, margin), QRegion(), QWidget::DrawChildren);
  }
  EXPECT_TRUE(QDir().mkpath(galleryFolder()));
  const QString path = galleryFolder() + QStringLiteral("/chat-render-") + name +
                       (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png"));
  EXPECT_TRUE(image.save(path)) << path.toStdString();
  return image;
}

class RenderGalleryTest : public testing::TestWithParam<const char*> {};

TEST_P(RenderGalleryTest, DrawsInLightAndDark) {
  MarkdownRenderCache cache;
  const QString name = QString::fromLatin1(GetParam());
  const QImage light = renderFixture(cache, name, false);
  const QImage dark = renderFixture(cache, name, true);
  EXPECT_GT(light.height(), 200);
  EXPECT_EQ(light.size(), dark.size()) << "the layout does not depend on the appearance";
  EXPECT_NE(light, dark);
}

TEST(RenderGalleryCopyTest, CopyLabelShowsItsFeedback) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.setPrepared(
      cache.prepared(QStringLiteral("```sh\necho 1\n```"), MarkdownTheme::forDarkMode(false)));
  view.resize(320, view.heightForWidth(320));
  const QImage before = view.grab().toImage();
  view.activateLink(QStringLiteral("velto-code-copy:0"));
  const QImage after = view.grab().toImage();
  EXPECT_NE(before, after);
  ASSERT_TRUE(QDir().mkpath(galleryFolder()));
  EXPECT_TRUE(after.save(galleryFolder() + QStringLiteral("/chat-render-copied-light.png")));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RenderGalleryTest,
                         testing::Values("release-notes", "list-reply", "lines-reply", "wrapping"));

TEST(RenderDocumentTest, ReplyWithTableAndCodeHasItsBlocks) {
  MarkdownRenderCache cache;
  const MarkdownPrepared prepared =
      cache.prepared(fixture(QStringLiteral("release-notes")), MarkdownTheme::forDarkMode(false));
  ASSERT_TRUE(prepared.content);
  ASSERT_TRUE(prepared.document);
  const MarkdownDocument& document = *prepared.document;
  QList<MarkdownBlock::Kind> kinds;
  int quoted = 0;
  for (const MarkdownBlock& block : document.blocks) {
    if (block.kind != MarkdownBlock::Kind::paragraph) kinds.append(block.kind);
    if (block.kind == MarkdownBlock::Kind::table) {
      EXPECT_EQ(block.rows, 4);
      EXPECT_EQ(block.columns, 3);
      // The table repair rebuilds the delimiter row without its alignment colons.
      EXPECT_EQ(block.alignments, QList<Qt::Alignment>(3, Qt::AlignLeft));
    }
    quoted += block.quoteDepth > 0;
  }
  // The rule, the table and two code blocks, in order; the two quoted lines.
  EXPECT_EQ(kinds,
            (QList<MarkdownBlock::Kind>{MarkdownBlock::Kind::rule, MarkdownBlock::Kind::table,
                                        MarkdownBlock::Kind::code, MarkdownBlock::Kind::code}));
  EXPECT_EQ(quoted, 1);
  EXPECT_EQ(document.codeBlocks.size(), 2);
  EXPECT_TRUE(document.codeBlocks.first().startsWith(QStringLiteral("def verify")));
  EXPECT_TRUE(document.plainText().contains(QStringLiteral("python")));
}

}  // namespace

// A table that ends the text draws all four edges of its outline inside the view.
TEST(RenderTableTest, ATableThatEndsTheTextShowsItsBottomAndRightEdges) {
  MarkdownRenderCache cache;
  ChatMarkdownView view;
  view.setPrepared(cache.prepared(QStringLiteral("| 名称 | 主色 |\n|---|---|\n| 橘猫 | 橙色 |"),
                                  MarkdownTheme::forDarkMode(false)));
  view.resize(320, view.heightForWidth(320));
  const QImage image = view.grab().toImage();
  const QColor background = image.pixelColor(image.width() / 2, image.height() / 2);
  const auto inkedIn = [&](int x0, int y0, int dx, int dy, int steps) {
    int inked = 0;
    for (int i = 0; i < steps; ++i)
      if (image.pixelColor(x0 + i * dx, y0 + i * dy) != background) ++inked;
    return inked;
  };
  // The bottom row of pixels and the right edge of the table each carry the outline.
  const int bottom = image.height() - 1;
  EXPECT_GT(inkedIn(0, bottom, 1, 0, image.width() / 4), image.width() / 8);
  int right = image.width() - 1;
  while (right > 0 && image.pixelColor(right, image.height() / 2) == background) --right;
  EXPECT_GT(inkedIn(right, 0, 0, 1, image.height()), image.height() / 2);
}
