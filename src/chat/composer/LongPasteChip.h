#pragma once

#include <QObject>
#include <QSizeF>
#include <QStringList>
#include <QTextObjectInterface>

#include <optional>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;
class QWidget;

// A long paste in the message editor: one object character (U+FFFC) whose format carries the
// full pasted text and is drawn as a small chip "已粘贴 N 字". Everything that leaves the editor
// carries the full text instead of the chip.
namespace LongPasteChip {

inline constexpr int objectType = QTextFormat::UserObject + 61;
// Pastes of this many characters or more become a chip.
inline constexpr qsizetype thresholdCharacters = 1001;
// The editor remembers this many recent long pastes, to show them as chips again.
inline constexpr int knownPastesLimit = 8;

QString label(qsizetype characterCount);
// A new chip's format: the full text, a serial that tells equal texts apart, and `base`'s font
// and colour.
QTextCharFormat makeFormat(const QString& fullText, const QTextCharFormat& base);
bool isChip(const QTextFormat& format);
QString fullText(const QTextFormat& format);
int serial(const QTextFormat& format);

// Inserts a chip for `text` at the cursor (replacing its selection); the cursor ends after it.
void insert(QTextCursor& cursor, const QString& text, const QTextCharFormat& base);

// The plain text of positions [from, to) of the document with each chip replaced by its full
// text; `foundChip` says whether one was in the range.
QString expand(const QTextDocument& document, int from, int to, bool* foundChip = nullptr);
// The whole document's text, chips expanded.
QString expandAll(const QTextDocument& document, bool* foundChip = nullptr);
// The full texts of the chips in the document, in order.
QStringList chipTexts(const QTextDocument& document);

// Replaces the document's content with `text` in which every occurrence of a known paste is a
// chip (longer pastes first, so a paste inside another stays part of it); false, and nothing
// changed, when no known paste occurs in the text.
bool restore(QTextDocument& document, const QString& text, const QStringList& knownPastes,
             const QTextCharFormat& base);

// Draws the chips of one document; the owner's palette gives their colours.
class Handler : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  explicit Handler(QWidget* owner);
  QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
  void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                  const QTextFormat& format) override;

 private:
  QWidget* owner_;
};

}  // namespace LongPasteChip
