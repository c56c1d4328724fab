#include "chat/composer/LongPasteChip.h"

#include "chat/composer/ComposerRules.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace LongPasteChip {

namespace {

constexpr int kFullTextProperty = QTextFormat::UserProperty + 61;
constexpr int kSerialProperty = QTextFormat::UserProperty + 62;

QFont chipLabelFont() {
  return appFont(12, QFont::Medium);
}

int nextSerial() {
  static std::atomic<int> serial{0};
  return ++serial;
}

// Calls `visit(text)` for each piece of positions [from, to): plain characters, block breaks
// as "\n", chips as their full text (`chip` true).
template <typename Visit>
void walk(const QTextDocument& document, int from, int to, Visit visit) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const int blockStart = block.position();
    if (block != document.begin()) {
      const int separator = blockStart - 1;
      if (separator >= to) break;
      if (separator >= from) visit(QStringLiteral("\n"), false);
    }
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const int start = std::max(fragment.position(), from);
      const int end = std::min(fragment.position() + fragment.length(), to);
      if (start >= end) continue;
      const QString text = fragment.text().mid(start - fragment.position(), end - start);
      if (isChip(fragment.charFormat())) {
        const QString full = fullText(fragment.charFormat());
        for (QChar c : text)
          if (c == QChar::ObjectReplacementCharacter) visit(full, true);
      } else {
        QString plain = text;
        plain.replace(QChar::LineSeparator, QLatin1Char('\n'));
        visit(plain, false);
      }
    }
  }
}

}  // namespace

QString label(qsizetype characterCount) {
  return QStringLiteral("已粘贴 ") + QString::number(characterCount) + QStringLiteral(" 字");
}

QTextCharFormat makeFormat(const QString& text, const QTextCharFormat& base) {
  QTextCharFormat format = base;
  format.setObjectType(objectType);
  format.setProperty(kFullTextProperty, text);
  format.setProperty(kSerialProperty, nextSerial());
  format.setVerticalAlignment(QTextCharFormat::AlignMiddle);
  return format;
}

bool isChip(const QTextFormat& format) {
  return format.objectType() == objectType && format.hasProperty(kFullTextProperty);
}

QString fullText(const QTextFormat& format) {
  return format.property(kFullTextProperty).toString();
}

int serial(const QTextFormat& format) {
  return format.property(kSerialProperty).toInt();
}

void insert(QTextCursor& cursor, const QString& text, const QTextCharFormat& base) {
  cursor.insertText(QString(QChar::ObjectReplacementCharacter), makeFormat(text, base));
  cursor.setCharFormat(base);
}

QString expand(const QTextDocument& document, int from, int to, bool* foundChip) {
  QString result;
  bool found = false;
  walk(document, from, to, [&](const QString& piece, bool chip) {
    result += piece;
    found = found || chip;
  });
  if (foundChip) *foundChip = found;
  return result;
}

QString expandAll(const QTextDocument& document, bool* foundChip) {
  return expand(document, 0, document.characterCount() - 1, foundChip);
}

QStringList chipTexts(const QTextDocument& document) {
  QStringList texts;
  walk(document, 0, document.characterCount() - 1, [&](const QString& piece, bool chip) {
    if (chip) texts.append(piece);
  });
  return texts;
}

bool restore(QTextDocument& document, const QString& text, const QStringList& knownPastes,
             const QTextCharFormat& base) {
  QStringList candidates;
  for (const QString& paste : knownPastes)
    if (!paste.isEmpty() && text.contains(paste) && !candidates.contains(paste))
      candidates.append(paste);
  if (candidates.isEmpty()) return false;
  std::stable_sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
    return ComposerRules::characterCount(a) > ComposerRules::characterCount(b);
  });
  // Ranges of the text that become chips; a range never overlaps an earlier (longer) one.
  struct Range {
    qsizetype start;
    qsizetype length;
  };
  QList<Range> ranges;
  for (const QString& paste : std::as_const(candidates)) {
    for (qsizetype at = text.indexOf(paste); at >= 0; at = text.indexOf(paste, at + 1)) {
      const bool overlaps = std::any_of(ranges.cbegin(), ranges.cend(), [&](const Range& r) {
        return at < r.start + r.length && r.start < at + paste.size();
      });
      if (!overlaps) ranges.append({at, paste.size()});
    }
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const Range& a, const Range& b) { return a.start < b.start; });
  document.clear();
  QTextCursor cursor(&document);
  cursor.setCharFormat(base);
  qsizetype position = 0;
  for (const Range& range : std::as_const(ranges)) {
    if (range.start > position) cursor.insertText(text.mid(position, range.start - position), base);
    insert(cursor, text.mid(range.start, range.length), base);
    position = range.start + range.length;
  }
  if (position < text.size()) cursor.insertText(text.mid(position), base);
  return true;
}

Handler::Handler(QWidget* owner) : QObject(owner), owner_(owner) {}

QSizeF Handler::intrinsicSize(QTextDocument*, int, const QTextFormat& format) {
  const QString text = label(ComposerRules::characterCount(fullText(format)));
  const qreal width = QFontMetricsF(chipLabelFont()).horizontalAdvance(text);
  return {std::ceil(width + 30), 20};
}

void Handler::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int,
                         const QTextFormat& format) {
  const QPalette palette = owner_ ? owner_->palette() : QPalette();
  QColor fill = palette.color(QPalette::Text);
  fill.setAlphaF(0.06);
  QColor stroke = palette.color(QPalette::Text);
  stroke.setAlphaF(0.18);
  const QColor secondary = palette.color(QPalette::PlaceholderText);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
  painter->fillPath(path, fill);
  painter->setPen(QPen(stroke, 1));
  painter->drawPath(path);

  qreal x = rect.left() + 7;
  const QRectF icon(x, rect.center().y() - 6, 12, 12);
  if (Icons::paint(*painter, QStringLiteral("doc.text"), icon, secondary, 1.8)) x += 16;
  const QString text = label(ComposerRules::characterCount(fullText(format)));
  painter->setFont(chipLabelFont());
  painter->setPen(secondary);
  painter->drawText(QRectF(x, rect.top(), rect.right() - x, rect.height()),
                    Qt::AlignVCenter | Qt::AlignLeft, text);
  painter->restore();
}

}  // namespace LongPasteChip
