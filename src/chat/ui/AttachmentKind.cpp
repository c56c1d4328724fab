#include "chat/ui/AttachmentKind.h"

#include <QFileInfo>
#include <QStringList>

namespace AttachmentKind {

namespace {

struct KindRow {
  Kind kind;
  QStringList extensions;
};

const QList<KindRow>& extensionTable() {
  static const QList<KindRow> table = {
      {spreadsheet, {"xlsx", "xls", "xlsm", "csv", "numbers"}},
      {document, {"docx", "doc", "rtf", "pages", "odt"}},
      {presentation, {"pptx", "ppt", "key"}},
      {pdf, {"pdf"}},
      {text, {"txt", "md", "markdown", "log"}},
      {code,
       {"json", "xml", "yaml", "yml", "py", "swift", "js", "ts", "go", "java", "sh", "html",
        "css"}},
      {archive, {"zip", "rar", "7z", "tar", "gz", "bz2"}},
      {audio, {"mp3", "wav", "m4a", "aac", "flac"}},
      {video, {"mp4", "mov", "avi", "mkv", "webm"}},
  };
  return table;
}

}  // namespace

Kind classify(const std::optional<QString>& fileName, const QString& mimeType) {
  if (mimeType.startsWith(QLatin1String("image/"))) return image;
  if (fileName) {
    const QString extension = QFileInfo(*fileName).suffix().toLower();
    for (const KindRow& row : extensionTable())
      if (!extension.isEmpty() && row.extensions.contains(extension)) return row.kind;
  }
  if (mimeType == QLatin1String("application/pdf")) return pdf;
  if (mimeType.startsWith(QLatin1String("text/"))) return text;
  if (mimeType.startsWith(QLatin1String("audio/"))) return audio;
  if (mimeType.startsWith(QLatin1String("video/"))) return video;
  if (mimeType.contains(QLatin1String("spreadsheet")) || mimeType.contains(QLatin1String("excel")))
    return spreadsheet;
  if (mimeType.contains(QLatin1String("wordprocessing")) ||
      mimeType.contains(QLatin1String("msword")))
    return document;
  if (mimeType.contains(QLatin1String("presentation")) ||
      mimeType.contains(QLatin1String("powerpoint")))
    return presentation;
  if (mimeType.contains(QLatin1String("zip")) || mimeType.contains(QLatin1String("compress")))
    return archive;
  return other;
}

QString label(Kind kind) {
  static const QStringList labels = {"图片", "电子表格", "文档", "演示文稿", "PDF", "文本",
                                     "代码", "压缩包",   "音频", "视频",     "文件"};
  return labels.value(kind, labels.constLast());
}

QString icon(Kind kind) {
  static const QStringList icons = {"photo",
                                    "tablecells",
                                    "doc.text",
                                    "rectangle.on.rectangle",
                                    "doc.richtext",
                                    "doc.plaintext",
                                    "chevron.left.forwardslash.chevron.right",
                                    "doc.zipper",
                                    "waveform",
                                    "film",
                                    "doc.fill"};
  return icons.value(kind, icons.constLast());
}

QColor color(Kind kind) {
  static const QStringList colors = {"#5B7FE8", "#1E9E62", "#2B6CE6", "#E8703A",
                                     "#E0483E", "#7A8794", "#6E56CF", "#B0873A",
                                     "#D6469C", "#16A0A6", "#7A8794"};
  return QColor(colors.value(kind, colors.constLast()));
}

}  // namespace AttachmentKind
