#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The kinds of a sent or pending file as the chat shows them: image, spreadsheet, document,
// presentation, PDF, text, code, archive, audio, video, other file, each with its label,
// symbol and tile colour.
namespace AttachmentKind {

enum Kind {
  image = 0,
  spreadsheet,
  document,
  presentation,
  pdf,
  text,
  code,
  archive,
  audio,
  video,
  other,
};

// By the MIME type for images, else by the file name's extension, else by the MIME type.
Kind classify(const std::optional<QString>& fileName, const QString& mimeType);
QString label(Kind kind);
QString icon(Kind kind);
QColor color(Kind kind);

}  // namespace AttachmentKind
