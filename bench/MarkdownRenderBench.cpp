// Rendering a long assistant reply: from its text to a laid-out document (a miss of the render
// cache), and serving it again (a hit); and the inline parser on replies made to be slow.
#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownInline.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"

#include <QApplication>

#include <benchmark/benchmark.h>

namespace {

// Laid out at a chat row's width.
constexpr int kRowWidth = 680;

// About 20 KB of UTF-8: headings, paragraphs with emphasis and links, nested lists, a quote, a
// table and code blocks, as a long reply of the agent has them.
QString longReply() {
  const QString section = QStringLiteral(
      "## 第 %1 部分：数据平台迁移\n\n"
      "本阶段完成了**订单库**与*库存库*的迁移，详见 https://example.com/report/%1 。"
      "查询耗时下降 40%，峰值 QPS 提升到 1.2 万，`cache_hit` 维持在 96% 左右。\n\n"
      "- 迁移完成：订单库与库存库已切换到新集群\n"
      "- 性能：读写分离已上线\n"
      "  - 缓存命中率 96%\n"
      "  - 慢查询减少 80%\n"
      "- ~~旧的同步脚本~~ 已下线\n\n"
      "1. 评估与演练\n2. 双写与校验\n3. 切换与回滚预案\n\n"
      "> 注意：切换窗口内请勿发布新版本，如有问题请联系值班同学。\n\n"
      "| 项目 | 迁移前 | 迁移后 | 变化 |\n|:---|---:|---:|:---:|\n"
      "| 存储 | 12 TB | 8 TB | -33% |\n| 月费用 | ¥48,000 | ¥31,500 | -34% |\n"
      "| 节点数 | 24 | 16 | -8 |\n\n"
      "```python\ndef verify(rows, expected=0x1F_FF):\n    # 逐行比对金额\n"
      "    total = sum(r[\"amount\"] for r in rows)\n    return total == expected\n```\n\n");
  QString reply = QStringLiteral("# 季度汇报\n\n");
  for (int part = 1; reply.toUtf8().size() < 20 * 1024; ++part) reply += section.arg(part);
  return reply;
}

void layOut(MarkdownDocument& document) {
  document.layOut(kRowWidth);
  benchmark::DoNotOptimize(document.size());
}

// A miss: pre-passes, parsing, building the document and laying it out.
void BM_RenderReplyToLaidOutDocument(benchmark::State& state) {
  const QString reply = longReply();
  state.counters["bytes"] = double(reply.toUtf8().size());
  const MarkdownTheme& theme = MarkdownTheme::forDarkMode(false);
  for (auto _ : state) {
    MarkdownRenderCache cache;
    const MarkdownPrepared prepared = cache.prepared(reply, theme);
    layOut(*prepared.document);
  }
}
BENCHMARK(BM_RenderReplyToLaidOutDocument)->MinTime(2.0)->Unit(benchmark::kMillisecond);

// A hit: the same reply served again from the cache, its document already laid out.
void BM_RenderCacheHit(benchmark::State& state) {
  const QString reply = longReply();
  const MarkdownTheme& theme = MarkdownTheme::forDarkMode(false);
  MarkdownRenderCache cache;
  layOut(*cache.prepared(reply, theme).document);
  for (auto _ : state) {
    const MarkdownPrepared prepared = cache.prepared(reply, theme);
    layOut(*prepared.document);
  }
}
BENCHMARK(BM_RenderCacheHit)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

// Replies that once took the inline parser quadratic time, by kind: 0 a run of "[" with no "]",
// 1 of "<" with no ">", 2 of links whose target never ends, 3 of emphasis runs that find nothing
// to pair with, 4 of links one after another.
QString pathologicalReply(int kind, int count) {
  switch (kind) {
    case 0:
      return QString(count, u'[');
    case 1:
      return QStringLiteral("<a").repeated(count);
    case 2:
      return QStringLiteral("[a](<").repeated(count);
    case 3:
      return QStringLiteral("*a").repeated(count);
    default:
      return QStringLiteral("[a](b) ").repeated(count);
  }
}

void BM_InlinePathological(benchmark::State& state) {
  const QString reply = pathologicalReply(int(state.range(0)), int(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(MarkdownInline::parsed(reply).size());
}
BENCHMARK(BM_InlinePathological)
    ->ArgNames({"kind", "count"})
    ->Args({0, 20000})
    ->Args({0, 40000})
    ->Args({0, 80000})
    ->Args({1, 40000})
    ->Args({2, 20000})
    ->Args({3, 20000})
    ->Args({4, 20000})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
