#include "chat/render/MarkdownAttributedText.h"

#include <algorithm>

namespace {

// Appends `run` to sorted runs; a run that continues the last one in the same style joins it.
void markdownPushRun(QList<MarkdownStyleRun>& runs, const MarkdownStyleRun& run) {
  if (run.length <= 0 || run.style.isPlain()) return;
  if (!runs.isEmpty()) {
    MarkdownStyleRun& last = runs.last();
    if (last.start + last.length == run.start && last.style == run.style) {
      last.length += run.length;
      return;
    }
  }
  runs.append(run);
}

}  // namespace

void MarkdownAttributedText::append(QStringView piece, MarkdownStyle style) {
  if (piece.isEmpty()) return;
  const qsizetype start = text_.size();
  text_.append(piece);
  markdownPushRun(runs_, {start, piece.size(), style});
}

void MarkdownAttributedText::append(QChar character, MarkdownStyle style) {
  append(QStringView(&character, 1), style);
}

void MarkdownAttributedText::append(const MarkdownAttributedText& other) {
  const qsizetype offset = text_.size();
  text_.append(other.text_);
  for (MarkdownStyleRun run : other.runs_) {
    run.start += offset;
    markdownPushRun(runs_, run);
  }
  for (MarkdownLink link : other.links_) {
    link.start += offset;
    links_.append(std::move(link));
  }
}

void MarkdownAttributedText::appendLink(QStringView piece, MarkdownStyle style,
                                        const QString& url) {
  const qsizetype start = text_.size();
  append(piece, style);
  if (!piece.isEmpty()) setLink(start, piece.size(), url);
}

MarkdownStyle MarkdownAttributedText::styleAt(qsizetype position) const {
  const auto it =
      std::upper_bound(runs_.cbegin(), runs_.cend(), position,
                       [](qsizetype at, const MarkdownStyleRun& run) { return at < run.start; });
  if (it == runs_.cbegin()) return {};
  const MarkdownStyleRun& run = *(it - 1);
  return position < run.start + run.length ? run.style : MarkdownStyle{};
}

void MarkdownAttributedText::replaceRuns(qsizetype start, qsizetype end,
                                         QList<MarkdownStyleRun> pieces) {
  QList<MarkdownStyleRun> result;
  result.reserve(runs_.size() + pieces.size() + 2);
  const auto push = [&result](const MarkdownStyleRun& run) { markdownPushRun(result, run); };
  for (const MarkdownStyleRun& run : std::as_const(runs_))
    if (run.start < start)
      push({run.start, qMin(run.start + run.length, start) - run.start, run.style});
  for (const MarkdownStyleRun& piece : pieces) push(piece);
  for (const MarkdownStyleRun& run : std::as_const(runs_)) {
    const qsizetype runEnd = run.start + run.length;
    if (runEnd > end) push({qMax(run.start, end), runEnd - qMax(run.start, end), run.style});
  }
  runs_ = std::move(result);
}

const MarkdownLink* MarkdownAttributedText::linkAt(qsizetype position) const {
  for (const MarkdownLink& link : links_) {
    if (position < link.start) return nullptr;
    if (position < link.start + link.length) return &link;
  }
  return nullptr;
}

void MarkdownAttributedText::removeLink(qsizetype start, qsizetype length) {
  const qsizetype end = start + length;
  QList<MarkdownLink> kept;
  kept.reserve(links_.size() + 1);
  for (MarkdownLink& link : links_) {
    const qsizetype linkEnd = link.start + link.length;
    if (linkEnd <= start || link.start >= end) {
      kept.append(std::move(link));
      continue;
    }
    if (link.start < start) kept.append({link.start, start - link.start, link.url});
    if (linkEnd > end) kept.append({end, linkEnd - end, link.url});
  }
  links_ = std::move(kept);
}

void MarkdownAttributedText::setLink(qsizetype start, qsizetype length, const QString& url) {
  if (length <= 0) return;
  // Links are set in text order while text is built; one after the last needs no cutting.
  if (links_.isEmpty() || links_.last().start + links_.last().length <= start) {
    links_.append({start, length, url});
    return;
  }
  removeLink(start, length);
  const auto it =
      std::lower_bound(links_.begin(), links_.end(), start,
                       [](const MarkdownLink& link, qsizetype at) { return link.start < at; });
  links_.insert(it, {start, length, url});
}
