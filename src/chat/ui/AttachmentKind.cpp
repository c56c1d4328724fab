#include "chat/ui/AttachmentKind.h"

#include "ui/AppFont.h"
#include "ui/ColorFromHex.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStringList>

#include <algorithm>

namespace {

struct KindLook {
  const char16_t* label;
  const char* icon;
  const char* tint;
};

KindLook lookOf(AttachmentKind kind) {
  switch (kind) {
    case AttachmentKind::image:
      return {u"图片", "photo", "5B7FE8"};
    case AttachmentKind::spreadsheet:
      return {u"电子表格", "tablecells", "1E9E62"};
    case AttachmentKind::document:
      return {u"文档", "doc.text", "2B6CE6"};
    case AttachmentKind::presentation:
      return {u"演示文稿", "rectangle.on.rectangle", "E8703A"};
    case AttachmentKind::pdf:
      return {u"PDF", "doc.richtext", "E0483E"};
    case AttachmentKind::text:
      return {u"文本", "doc.plaintext", "7A8794"};
    case AttachmentKind::code:
      return {u"代码", "chevron.left.forwardslash.chevron.right", "6E56CF"};
    case AttachmentKind::archive:
      return {u"压缩包", "doc.zipper", "B0873A"};
    case AttachmentKind::audio:
      return {u"音频", "waveform", "D6469C"};
    case AttachmentKind::video:
      return {u"视频", "film", "16A0A6"};
    case AttachmentKind::file:
      break;
  }
  return {u"文件", "doc.fill", "7A8794"};
}

std::optional<AttachmentKind> kindOfExtension(const QString& extension) {
  struct Group {
    AttachmentKind kind;
    QStringList extensions;
  };
  static const QList<Group> groups{
      {AttachmentKind::spreadsheet, {"xlsx", "xls", "xlsm", "csv", "numbers"}},
      {AttachmentKind::document, {"docx", "doc", "rtf", "pages", "odt"}},
      {AttachmentKind::presentation, {"pptx", "ppt", "key"}},
      {AttachmentKind::pdf, {"pdf"}},
      {AttachmentKind::text, {"txt", "md", "markdown", "log"}},
      {AttachmentKind::code,
       {"json", "xml", "yaml", "yml", "py", "swift", "js", "ts", "go", "java", "sh", "html",
        "css"}},
      {AttachmentKind::archive, {"zip", "rar", "7z", "tar", "gz", "bz2"}},
      {AttachmentKind::audio, {"mp3", "wav", "m4a", "aac", "flac"}},
      {AttachmentKind::video, {"mp4", "mov", "avi", "mkv", "webm"}},
  };
  if (extension.isEmpty()) return std::nullopt;
  for (const Group& group : groups)
    if (group.extensions.contains(extension)) return group.kind;
  return std::nullopt;
}

// The text after the last dot of the path's last component, lower-cased.
QString extensionOf(const std::optional<QString>& fileName) {
  if (!fileName) return {};
  const QString last = fileName->section(u'/', -1);
  const qsizetype dot = last.lastIndexOf(u'.');
  if (dot < 0) return {};
  return last.mid(dot + 1).toLower();
}

}  // namespace

AttachmentKind classifyAttachmentKind(const std::optional<QString>& fileName,
                                      const QString& mimeType) {
  if (mimeType.startsWith(QLatin1String("image/"))) return AttachmentKind::image;
  if (const auto kind = kindOfExtension(extensionOf(fileName))) return *kind;
  if (mimeType == QLatin1String("application/pdf")) return AttachmentKind::pdf;
  if (mimeType.startsWith(QLatin1String("text/"))) return AttachmentKind::text;
  if (mimeType.startsWith(QLatin1String("audio/"))) return AttachmentKind::audio;
  if (mimeType.startsWith(QLatin1String("video/"))) return AttachmentKind::video;
  auto has = [&](const char* part) { return mimeType.contains(QLatin1String(part)); };
  if (has("spreadsheet") || has("excel")) return AttachmentKind::spreadsheet;
  if (has("wordprocessing") || has("msword")) return AttachmentKind::document;
  if (has("presentation") || has("powerpoint")) return AttachmentKind::presentation;
  if (has("zip") || has("compressed")) return AttachmentKind::archive;
  return AttachmentKind::file;
}

QString attachmentKindLabel(AttachmentKind kind) {
  return QString::fromUtf16(lookOf(kind).label);
}

QString attachmentKindIcon(AttachmentKind kind) {
  return QString::fromLatin1(lookOf(kind).icon);
}

QColor attachmentKindTint(AttachmentKind kind) {
  return colorFromHex(QString::fromLatin1(lookOf(kind).tint));
}

namespace {

constexpr int kTextGap = 2;

// The cards' fonts for their name and for their detail line.
struct CardFonts {
  QFont title = appFont(13, QFont::Medium);
  QFont detail = appFont(11);
};

}  // namespace

int attachmentCardTextAdvance(const QString& title, const QString& detail) {
  const CardFonts fonts;
  return std::max(QFontMetrics(fonts.title).horizontalAdvance(title),
                  QFontMetrics(fonts.detail).horizontalAdvance(detail));
}

int attachmentCardTextHeight() {
  const CardFonts fonts;
  return QFontMetrics(fonts.title).height() + kTextGap + QFontMetrics(fonts.detail).height();
}

void paintAttachmentCardText(QPainter& painter, int left, int width, int rowHeight,
                             const QString& title, const QString& detail, const QColor& titleColour,
                             const QColor& detailColour) {
  const CardFonts fonts;
  const QFontMetrics titleMetrics(fonts.title);
  const QFontMetrics detailMetrics(fonts.detail);
  const int top = (rowHeight - attachmentCardTextHeight()) / 2;
  painter.setFont(fonts.title);
  painter.setPen(titleColour);
  painter.drawText(QRect(left, top, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(title, Qt::ElideMiddle, width));
  painter.setFont(fonts.detail);
  painter.setPen(detailColour);
  painter.drawText(
      QRect(left, top + titleMetrics.height() + kTextGap, width, detailMetrics.height()),
      Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(detail, Qt::ElideRight, width));
}
