#include "chat/ui/LongMessageFold.h"

#include "chat/engine/GraphemeCut.h"
#include "chat/engine/StreamCharacters.h"

namespace LongMessageFold {

namespace {

// The fence marker that closes a fence opened by `opening`: its leading backticks and tildes.
QString closingFence(const QString& opening) {
  const QString trimmed = opening.trimmed();
  qsizetype end = 0;
  while (end < trimmed.size() && (trimmed[end] == u'`' || trimmed[end] == u'~')) ++end;
  return trimmed.left(end);
}

}  // namespace

qsizetype characterCount(const QString& text) {
  return StreamCharacters::count(text);
}

bool isLongText(const QString& text, qsizetype characterLimit, qsizetype lineLimit) {
  // A character is at least one UTF-16 unit: a text of fewer units cannot hold more characters,
  // and only a longer one is counted (a streaming reply asks at every frame).
  if (text.size() > characterLimit && GraphemeCut::prefixLength(text, characterLimit)) return true;
  qsizetype lines = 1;
  for (const QChar c : text) {
    if (c == u'\n' && ++lines > lineLimit) return true;
  }
  return false;
}

std::optional<QString> foldedPreview(const QString& text, const Limits& limits) {
  if (!isLongText(text, limits.characters, limits.lines)) return std::nullopt;
  QString body;
  if (limits.previewLines > 0) {
    const QStringList lines = text.split(u'\n').mid(0, limits.previewLines);
    const QString& first = lines.constFirst();
    if (const auto cut = GraphemeCut::prefixLength(first, limits.previewCharacters)) {
      body = first.left(*cut);
    } else {
      body = first;
      qsizetype used = characterCount(first);
      for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype next = used + 1 + characterCount(lines[i]);
        if (next > limits.previewCharacters) break;
        body += u'\n' + lines[i];
        used = next;
      }
    }
  }
  while (body.endsWith(u'\n')) body.chop(1);
  return body + QStringLiteral("\n…");
}

QStringList splitReaderChunks(const QString& text, qsizetype softLines, qsizetype hardLines) {
  QStringList chunks;
  QStringList current;
  std::optional<QString> fence;
  QStringList tableRun;
  const auto close = [&] {
    if (!current.isEmpty()) chunks << current.join(u'\n');
    current.clear();
  };
  const auto hardCheck = [&] {
    if (current.size() < hardLines) return;
    if (fence) {
      current << closingFence(*fence);
      close();
      current << *fence;
    } else if (tableRun.size() == 2) {
      close();
      current << tableRun;
    } else {
      close();
    }
  };
  for (const QString& line : text.split(u'\n')) {
    const QString trimmed = line.trimmed();
    const bool isFence =
        trimmed.startsWith(QStringLiteral("```")) || trimmed.startsWith(QStringLiteral("~~~"));
    const bool isTable = !fence && trimmed.startsWith(u'|');
    if (!isTable) {
      tableRun.clear();
    } else if (tableRun.size() < 2) {
      tableRun << line;
    }
    current << line;
    if (isFence && !fence) {
      fence = line;
      hardCheck();
      continue;
    }
    bool soft = !fence;
    if (isFence && fence) {
      fence.reset();
      soft = true;
    }
    if (soft && trimmed.isEmpty() && current.size() >= softLines) {
      close();
      continue;
    }
    hardCheck();
  }
  close();
  return chunks;
}

QString expandLabel(const QString& wholeText) {
  return QStringLiteral("展开全文（%1 字）").arg(characterCount(wholeText));
}

void ExpandedIds::set(const QString& id, bool expanded) {
  if (expanded)
    ids_.insert(id);
  else
    ids_.remove(id);
}

}  // namespace LongMessageFold
