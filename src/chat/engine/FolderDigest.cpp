#include "chat/engine/FolderDigest.h"

#include "chat/engine/ChatEngineTimings.h"
#include "chat/engine/ContentSearchLimits.h"
#include "chat/engine/ContentSearchResult.h"

#include <atomic>

// The folder check's texts, and the PDF reader the digests use.

namespace {

// A previous index young enough to be the base of an incremental check.
bool folderCheckReuses(const FolderFileIndex& index, const FolderFileIndex& previous) {
  return previous.builtAt.msecsTo(index.builtAt) <
         std::chrono::milliseconds(ChatEngineTimings::folderIndexReuseAge).count();
}

std::atomic<FolderDigest::PdfReader> folderDigestPdfReader{nullptr};

}  // namespace

void FolderDigest::setPdfReader(PdfReader reader) {
  folderDigestPdfReader.store(reader);
}

FolderDigest::PdfReader FolderDigest::pdfReader() {
  return folderDigestPdfReader.load();
}

FolderDigest::FolderCheckOutcome FolderDigest::folderContextText(
    const QString& folder, const QString& text, const std::optional<FolderFileIndex>& previous,
    const QDateTime& now) {
  FolderCheckOutcome outcome;
  outcome.index = refreshFolderIndex(folder, previous, now);
  outcome.index.summaries = refreshFolderSummaries(
      folder, outcome.index.paths, previous ? previous->summaries : QHash<QString, QString>());
  FolderFileIndex shown = outcome.index;
  if (!text.isEmpty() && FolderFileIndex::relevantPaths(outcome.index, text, 1).isEmpty()) {
    ContentSearchLimits limits;
    limits.budget = ChatEngineTimings::folderSearchBudget;
    const ContentSearchResult found =
        FolderFileIndex::searchContent(folder, FolderFileIndex::searchTerms(text), shown.paths,
                                       ChatEngineTimings::folderSearchHitLimit, limits);
    shown.contentHits = found.hits;
    shown.contentScanned = found.scanned;
    shown.contentTruncated = found.truncated;
  }
  outcome.contextText = FolderFileIndex::promptText(shown, text);
  outcome.statusText = folderCheckStatusText(shown, previous);
  return outcome;
}

QString FolderDigest::folderCheckStatusText(const FolderFileIndex& index,
                                            const std::optional<FolderFileIndex>& previous) {
  const QString count = QString::number(index.paths.size());
  const QString kind = index.isGitRepo ? QStringLiteral("git 仓库") : QStringLiteral("普通目录");
  QString status;
  if (!index.recentChanges.isEmpty()) {
    status = QStringLiteral("检测到 ") + QString::number(index.recentChanges.size()) +
             QStringLiteral(" 个文件变化：\n") + index.recentChanges.join(u'\n');
  } else if (!previous) {
    status = QStringLiteral("已建立文件索引（共 ") + count + QStringLiteral(" 个文件，") + kind +
             QStringLiteral("）");
  } else if (!folderCheckReuses(index, *previous)) {
    // An index a minute old or older was listed afresh, so no change was looked for.
    status = QStringLiteral("已重新建立文件索引（共 ") + count + QStringLiteral(" 个文件，") +
             kind + QStringLiteral("）");
  } else {
    status = QStringLiteral("文件无变化，使用缓存索引（共 ") + count + QStringLiteral(" 个文件）");
  }
  if (index.contentScanned > 0) {
    status += QStringLiteral("\n文件名未命中，已全文检索 ") +
              QString::number(index.contentScanned) + QStringLiteral(" 个文本文件") +
              (index.contentTruncated ? QStringLiteral("（未覆盖全部）") : QString()) +
              QStringLiteral("，命中 ") + QString::number(index.contentHits.size()) +
              QStringLiteral(" 条");
  }
  return status;
}
