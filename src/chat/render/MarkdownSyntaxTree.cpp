#include "chat/render/MarkdownSyntaxTree.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <mutex>

namespace {

void markdownSyntaxRegisterExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

std::shared_ptr<const MarkdownSyntaxTree> MarkdownSyntaxTree::parse(const QString& text) {
  markdownSyntaxRegisterExtensions();
  const QByteArray utf8 = text.toUtf8();
  cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT | CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE);
  for (const char* name : {"table", "strikethrough", "autolink", "tasklist"}) {
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, extension);
  }
  cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
  cmark_node* root = cmark_parser_finish(parser);
  cmark_parser_free(parser);
  return std::shared_ptr<const MarkdownSyntaxTree>(new MarkdownSyntaxTree(root));
}

MarkdownSyntaxTree::~MarkdownSyntaxTree() {
  if (root_) cmark_node_free(root_);
}
