#pragma once

#include <QColor>
#include <QString>

#include <optional>

// The eleven kinds an attachment is sorted into, from its MIME type and file name, with the
// label, symbol and tint each kind is drawn with. Shared by the pending-attachment cards and
// the cards of sent attachments.
enum class AttachmentKind {
  image,
  spreadsheet,
  document,
  presentation,
  pdf,
  text,
  code,
  archive,
  audio,
  video,
  file,
};

// An "image/" MIME type first (case-sensitive), then the name's lower-cased extension, then
// the MIME type as it arrived; anything else is `file`.
AttachmentKind classifyAttachmentKind(const std::optional<QString>& fileName,
                                      const QString& mimeType);
QString attachmentKindLabel(AttachmentKind kind);
QString attachmentKindIcon(AttachmentKind kind);
QColor attachmentKindTint(AttachmentKind kind);
