#include "office/presentation/SwissPPTService.h"

#include "core/MainThreadCheck.h"
#include "office/presentation/PPTSessionStore.h"

SwissPPTService::SwissPPTService(PPTSessionStore& store, QObject* parent)
    : QObject(parent), store_(store) {}

void SwissPPTService::requestGenerate(const QString& markdown, const QString& name,
                                      const std::optional<QUuid>& sessionId,
                                      const QString& style, const QString& variant,
                                      std::optional<int> targetPages) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString input = markdown.trimmed();
  if (input.isEmpty()) return;
  const QUuid id = sessionId.value_or(QUuid::createUuid());
  setPendingGeneration(Generation{
      .markdown = input,
      .name = name.isEmpty() ? QStringLiteral("输入") : name,
      .style = style.isEmpty() ? QStringLiteral("swiss") : style,
      .variant = variant.isEmpty() ? QStringLiteral("light") : variant,
      .targetPages = targetPages && *targetPages >= 1 ? targetPages : std::nullopt,
      .sessionId = id});
  setIsGenerating(true);
  setStatusText(QStringLiteral("准备中…"));
  setCurrentSessionId(id);
}

void SwissPPTService::resumeGeneration() {
  VELTO_EXPECT_MAIN_THREAD();
  if (!hasResumableGeneration()) return;
  setIsGenerating(true);
  setStatusText(QStringLiteral("正在恢复…"));
}

void SwissPPTService::loadDeck(const QString& html, const QUuid& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  setCurrentSessionId(sessionId);
  setLastDeck(html);
  setIsGenerating(false);
  setIsEditing(false);
  setStatusText(QStringLiteral("已恢复"));
}

void SwissPPTService::discardCheckpoint() {
  VELTO_EXPECT_MAIN_THREAD();
  setHasResumableGeneration(false);
  setResumableInfo({});
}

void SwissPPTService::generationFinished(const QString& deckHtml, qint64 slideCount) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<Generation> generation = pendingGeneration();
  setIsGenerating(false);
  setLastDeck(deckHtml);
  if (!generation) return;
  setPendingGeneration(std::nullopt);
  store_.save(generation->sessionId, generation->name, deckHtml, slideCount,
              {StoredMessage{QStringLiteral("assistant"), QStringLiteral("✅ 瑞士风 PPT 已生成"),
                             std::nullopt}},
              generation->markdown);
}
