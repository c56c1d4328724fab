// An assistant reply's text: the Markdown pre-passes, the inline parser and the document
// builder, then the document laid out at a chat row's width, in both themes.
#include "FuzzSupport.h"

#include "chat/render/MarkdownDocument.h"
#include "chat/render/MarkdownInline.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/render/MarkdownTheme.h"

namespace {

void render(const QString& text) {
  MarkdownInline::parsed(text);
  for (const bool dark : {false, true}) {
    MarkdownRenderCache cache;
    const MarkdownPrepared prepared = cache.prepared(text, MarkdownTheme::forDarkMode(dark));
    if (prepared.document) prepared.document->layOut(dark ? 320 : 680);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::start(fuzz::App::gui);
  // Loading a font face for the first time (the CJK faces above all) takes longer than an
  // input may: the faces a reply can reach are loaded once here, in every style.
  const QString scripts = QStringLiteral(
      "Latin 你好世界 こんにちは 안녕 Ελληνικά Русский עברית العربية हिन्दी ไทย ∑√∞ ─│┌ ✓★");
  render(QStringLiteral("# %1\n\n%1 **%1** *%1* ***%1*** ~~%1~~ `%1`\n\n> %1\n\n"
                        "| %1 | **%1** |\n|---|---|\n| `%1` | *%1* |\n\n```\n%1\n```\n")
             .arg(scripts));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  render(QString::fromUtf8(fuzz::bytes(data, size)));
  return 0;
}
