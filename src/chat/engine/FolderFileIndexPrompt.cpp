#include "chat/engine/FolderFileIndex.h"

#include "chat/engine/GraphemeCut.h"

namespace {

constexpr int kFolderIndexTruncatedAt = 300;
constexpr int kFolderIndexRelevantLimit = 15;
constexpr int kFolderIndexHitLines = 15;
constexpr int kFolderIndexRecentLines = 10;
constexpr qsizetype kFolderIndexPromptCap = 3000;

QString folderIndexHeader(const FolderFileIndex& index) {
  return QStringLiteral("文件索引（共 ") + QString::number(index.paths.size()) +
         QStringLiteral(" 个，") +
         (index.isGitRepo ? QStringLiteral("git 仓库") : QStringLiteral("普通目录")) +
         (index.paths.size() >= kFolderIndexTruncatedAt ? QStringLiteral("，已截断") : QString()) +
         QStringLiteral("）");
}

// What the prompt says when no file name or summary matched the question.
void folderIndexAppendSearchLines(const FolderFileIndex& index, QStringList& lines) {
  const QString scanned = QString::number(index.contentScanned);
  if (!index.contentHits.isEmpty()) {
    lines << QString()
          << QStringLiteral("文件名与摘要均未命中；已全文检索 ") + scanned +
                 QStringLiteral(" 个文本文件") +
                 (index.contentTruncated ? QStringLiteral("，未覆盖全部") : QString()) +
                 QStringLiteral("，命中以下 ") + QString::number(index.contentHits.size()) +
                 QStringLiteral(" 条：");
    for (qsizetype i = 0; i < index.contentHits.size() && i < kFolderIndexHitLines; ++i) {
      const ContentHit& hit = index.contentHits.at(i);
      lines << hit.path + QStringLiteral("  ← ") + hit.snippet;
    }
    return;
  }
  if (index.contentScanned < 1) {
    lines << QString()
          << QStringLiteral(
                 "⚠️ "
                 "本轮问题在文件名与摘要中无命中，且本文件夹没有可全文检索的文本文件（全文检索"
                 "只覆盖 md/txt/csv 等纯文本，不含 docx/pdf 等二进制）。用 read_document "
                 "打开可疑文档确认，**不要凭通用知识作答**。");
    return;
  }
  lines << QString()
        << QStringLiteral(
               "⚠️ "
               "本轮问题在文件名、摘要、全文三处均无命中。已全文检索 ") +
               scanned + QStringLiteral(" 个文本文件") +
               (index.contentTruncated ? QStringLiteral("（未覆盖全部，可换词再搜）")
                                       : QStringLiteral("（已覆盖全部文本文件）")) +
               QStringLiteral(
                   "。**不要凭通用知识作答**：先换个说法用 shell_exec 跑一次 grep；"
                   "仍找不到就明确告诉用户「这个文件夹里没有相关内容」，不要编。");
}

}  // namespace

QString FolderFileIndex::promptText(const FolderFileIndex& index, const QString& query) {
  QStringList lines{folderIndexHeader(index)};
  const QStringList outline = summarizeDirectories(index.paths);
  if (!outline.isEmpty()) lines << QString() << QStringLiteral("目录结构：") << outline;

  const QStringList relevant = relevantPaths(index, query, kFolderIndexRelevantLimit);
  if (!relevant.isEmpty()) {
    lines << QString()
          << QStringLiteral("与本次问题相关的文件（共 ") + QString::number(relevant.size()) +
                 QStringLiteral(" 条，按文件名/摘要匹配）：");
    for (const QString& path : relevant) {
      const QString summary = index.summaries.value(path);
      lines << (summary.isEmpty() ? path : path + QStringLiteral("  ← ") + summary);
    }
  } else if (!query.isEmpty()) {
    folderIndexAppendSearchLines(index, lines);
  }

  if (!index.recentChanges.isEmpty()) {
    lines << QString() << QStringLiteral("近期变更：")
          << index.recentChanges.first(
                 std::min<qsizetype>(index.recentChanges.size(), kFolderIndexRecentLines));
  }
  lines
      << QString()
      << QStringLiteral(
             "以上只是索引摘要，不是全部文件。按文件名找用 velto_native 的 file_search，按内容找用 "
             "shell_exec 跑 grep（cwd 已在本文件夹内），读取用 file_read / read_excel，PDF 与 "
             "Office 文档用 read_document。");

  const QString text = lines.join(QLatin1Char('\n'));
  if (const std::optional<qsizetype> cut = GraphemeCut::prefixLength(text, kFolderIndexPromptCap))
    return text.first(*cut) + QStringLiteral("\n…[索引已按体量上限截断，用 file_search 补齐]");
  return text;
}
