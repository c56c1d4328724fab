#include "chat/engine/ToolResultText.h"

#include "chat/engine/StreamCharacters.h"

#include <QTextBoundaryFinder>

namespace {

// The position after the text's first `characters` characters (grapheme clusters).
qsizetype toolResultCutPosition(const QString& text, qsizetype characters) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype position = 0;
  for (qsizetype i = 0; i < characters; ++i) position = finder.toNextBoundary();
  return position;
}

}  // namespace

ToolResultText ToolResultText::cap(const QString& content, qsizetype limit) {
  if (!StreamCharacters::hasAtLeast(content, limit + 1)) return {.text = content};
  const qint64 kb = content.toUtf8().size() / 1024;
  ToolResultText result;
  result.text = content.left(toolResultCutPosition(content, limit)) +
                QStringLiteral("\n…[结果已截断，原始大小约 %1 KB]").arg(kb);
  result.truncated = true;
  result.originalCharacters = StreamCharacters::count(content);
  result.originalKB = kb;
  return result;
}
