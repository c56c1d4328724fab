#pragma once

#include <QString>

#include <memory>

struct cmark_node;

// A text parsed by cmark-gfm with the table, strikethrough, autolink and task-list
// extensions. Immutable once parsed, so renderings share it.
class MarkdownSyntaxTree {
 public:
  // An unparsable text gives an empty document.
  static std::shared_ptr<const MarkdownSyntaxTree> parse(const QString& text);

  ~MarkdownSyntaxTree();
  MarkdownSyntaxTree(const MarkdownSyntaxTree&) = delete;
  MarkdownSyntaxTree& operator=(const MarkdownSyntaxTree&) = delete;

  // The document node; null for an empty document.
  cmark_node* root() const { return root_; }

 private:
  explicit MarkdownSyntaxTree(cmark_node* root) : root_(root) {}
  cmark_node* root_;
};
