#pragma once

#include <QColor>
#include <QString>

#include <optional>

class QPainter;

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

// A card's two text lines, its name over its kind and size, in the cards' two fonts 2 px apart.
// The widest of the two lines, the height of the pair, and the pair painted in a column `width`
// wide from `left`, centred in `rowHeight`: the name elided in its middle so that a file keeps
// its extension, the detail at its end.
int attachmentCardTextAdvance(const QString& title, const QString& detail);
int attachmentCardTextHeight();
void paintAttachmentCardText(QPainter& painter, int left, int width, int rowHeight,
                             const QString& title, const QString& detail, const QColor& titleColour,
                             const QColor& detailColour);
