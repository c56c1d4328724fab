#include "diagnostics/ReleaseNotesBody.h"

#include "chat/render/ChatMarkdownView.h"
#include "chat/render/CodeHighlighter.h"
#include "chat/render/MarkdownBlockLines.h"
#include "chat/render/MarkdownPrepass.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownReply.h"
#include "chat/render/MarkdownTheme.h"
#include "ui/KitLayout.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringList>
#include <QVBoxLayout>

namespace {

qsizetype indentation(const QString& line) {
  qsizetype i = 0;
  while (i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
  return i;
}

// Length of the heading marker ("#"… and one space) at `at`, or 0 when there is none.
qsizetype headingRun(const QString& line, qsizetype at) {
  qsizetype run = 0;
  while (at + run < line.size() && line[at + run] == u'#') ++run;
  if (run < 1 || run > 6 || at + run >= line.size() || line[at + run] != u' ') return 0;
  return run;
}

QString inlinePlain(const QString& piece) {
  if (const auto parsed = MarkdownPrepass::inlineMarkdownAttributed(piece)) return parsed->text();
  return piece;
}

QString skipSpaces(const QString& line, qsizetype at) {
  while (at < line.size() && line[at] == u' ') ++at;
  return line.mid(at);
}

}  // namespace

QString ReleaseNotesBody::plainText(const QString& notes) {
  QStringList out;
  for (const QString& line : notes.split(u'\n')) {
    const qsizetype indent = indentation(line);
    const QString prefix = line.left(indent);
    if (indent == line.size()) {
      if (!out.isEmpty() && !out.last().isEmpty()) out.append(QString());
      continue;
    }
    if (const qsizetype run = headingRun(line, indent)) {
      out.append(prefix + inlinePlain(skipSpaces(line, indent + run)));
      continue;
    }
    const QChar marker = line[indent];
    if ((marker == u'-' || marker == u'*' || marker == u'+') && indent + 1 < line.size() &&
        line[indent + 1] == u' ') {
      out.append(prefix + QStringLiteral("• ") + inlinePlain(skipSpaces(line, indent + 1)));
      continue;
    }
    out.append(prefix + inlinePlain(line.mid(indent)));
  }
  while (!out.isEmpty() && out.first().isEmpty()) out.removeFirst();
  while (!out.isEmpty() && out.last().isEmpty()) out.removeLast();
  return out.join(u'\n');
}

QString ReleaseNotesBody::bodyText(const QString& notes) {
  QStringList body;
  for (const QString& line : notes.split(u'\n')) {
    const qsizetype indent = indentation(line);
    if (indent == line.size() || headingRun(line, indent)) continue;
    body.append(line);
  }
  const QString text = plainText(body.join(u'\n'));
  return text.isEmpty() ? plainText(notes) : text;
}

QString ReleaseNotesBody::previewText(const QString& notes, int maxLines, const QString& suffix) {
  const QString plain = plainText(notes);
  const QStringList lines = plain.split(u'\n');
  if (lines.size() <= maxLines) return plain;
  return lines.mid(0, maxLines).join(u'\n') + QStringLiteral("\n…\n") + suffix;
}

ReleaseNotesBody::ReleaseNotesBody(const QString& raw, int maxHeight, bool darkMode,
                                   QWidget* parent)
    : QWidget(parent) {
  auto* scroll = kitScrollArea(this);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setMaximumHeight(maxHeight);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 6, 0);
  if (MarkdownBlockLines::containsBlockMarkdown(raw)) {
    // A highlighter of its own: the notes are shown once, so their code is not kept.
    CodeHighlighter highlighter;
    auto* view = new ChatMarkdownView(content);
    view->setPrepared(MarkdownRenderCache::build(
        MarkdownReply::source(raw), MarkdownTheme::forDarkMode(darkMode), highlighter));
    column->addWidget(view);
  } else {
    const auto styled = MarkdownPrepass::inlineMarkdownAttributed(raw);
    auto* label = new QLabel(styled ? styled->text() : raw, content);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(label);
  }
  column->addStretch();
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
}
