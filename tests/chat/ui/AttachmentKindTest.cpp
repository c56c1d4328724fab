// The attachment kinds: classification by MIME type and name, and each kind's look.
#include "chat/ui/AttachmentKind.h"

#include <gtest/gtest.h>

namespace {

TEST(AttachmentKind, ClassifiesByImageTypeThenExtensionThenMimeType) {
  struct Case {
    std::optional<QString> name;
    QString mime;
    AttachmentKind expected;
  };
  using K = AttachmentKind;
  const QList<Case> cases{
      {"scan.pdf", "image/png", K::image},
      {std::nullopt, "Image/PNG", K::file},
      {"Report.PDF", "application/octet-stream", K::pdf},
      {"data.CSV", "", K::spreadsheet},
      {"sheet", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
       K::spreadsheet},
      {std::nullopt, "application/vnd.openxmlformats-officedocument.presentationml.presentation",
       K::presentation},
      {std::nullopt, "application/msword", K::document},
      {std::nullopt, "application/vnd.ms-excel", K::spreadsheet},
      {"notes.csv", "text/csv", K::spreadsheet},
      {std::nullopt, "text/csv", K::text},
      {std::nullopt, "application/x-7z-compressed", K::archive},
      {std::nullopt, "application/octet-stream", K::file},
      {"photo.heic", "application/octet-stream", K::file},
      {"a.key", "", K::presentation},
      {"b.pages", "", K::document},
      {"c.markdown", "", K::text},
      {"d.yml", "", K::code},
      {"e.tar.gz", "", K::archive},
      {"f.flac", "", K::audio},
      {"g.webm", "", K::video},
      {"dir.v2/readme", "text/plain", K::text},
      {"clip", "video/mp4", K::video},
      {"voice", "audio/mpeg", K::audio},
      {"doc", "application/pdf", K::pdf},
      {"doc", "application/PDF", K::file},
      {"x.unknown", "application/zip", K::archive},
  };
  for (const Case& c : cases)
    EXPECT_EQ(classifyAttachmentKind(c.name, c.mime), c.expected)
        << c.name.value_or("<none>").toStdString() << " " << c.mime.toStdString();
}

TEST(AttachmentKind, EachKindHasItsLabelSymbolAndTint) {
  struct Case {
    AttachmentKind kind;
    QString label;
    QString icon;
    QString tint;
  };
  using K = AttachmentKind;
  const QList<Case> cases{
      {K::image, "图片", "photo", "#5b7fe8"},
      {K::spreadsheet, "电子表格", "tablecells", "#1e9e62"},
      {K::document, "文档", "doc.text", "#2b6ce6"},
      {K::presentation, "演示文稿", "rectangle.on.rectangle", "#e8703a"},
      {K::pdf, "PDF", "doc.richtext", "#e0483e"},
      {K::text, "文本", "doc.plaintext", "#7a8794"},
      {K::code, "代码", "chevron.left.forwardslash.chevron.right", "#6e56cf"},
      {K::archive, "压缩包", "doc.zipper", "#b0873a"},
      {K::audio, "音频", "waveform", "#d6469c"},
      {K::video, "视频", "film", "#16a0a6"},
      {K::file, "文件", "doc.fill", "#7a8794"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attachmentKindLabel(c.kind), c.label);
    EXPECT_EQ(attachmentKindIcon(c.kind), c.icon);
    EXPECT_EQ(attachmentKindTint(c.kind).name(), c.tint);
    EXPECT_EQ(attachmentKindTint(c.kind).alpha(), 255);
  }
}

}  // namespace
