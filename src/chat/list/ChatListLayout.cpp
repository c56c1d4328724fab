#include "chat/list/ChatListLayout.h"

#include <algorithm>

void ChatListLayout::setHeights(std::vector<int> heights, int header) {
  heights_ = std::move(heights);
  header_ = header;
  dirty_ = true;
}

void ChatListLayout::setHeight(qsizetype row, int height) {
  if (heights_[size_t(row)] == height) return;
  heights_[size_t(row)] = height;
  dirty_ = true;
}

void ChatListLayout::setHeader(int header) {
  if (header_ == header) return;
  header_ = header;
  dirty_ = true;
}

void ChatListLayout::recompute() const {
  if (!dirty_) return;
  tops_.resize(heights_.size());
  // The header is a row of its own when present, with the spacing after it.
  int y = topPadding + (header_ > 0 ? header_ + spacing : 0);
  for (size_t i = 0; i < heights_.size(); ++i) {
    tops_[i] = y;
    y += heights_[i] + spacing;
  }
  dirty_ = false;
}

int ChatListLayout::top(qsizetype row) const {
  recompute();
  return tops_[size_t(row)];
}

int ChatListLayout::contentHeight() const {
  recompute();
  if (heights_.empty()) return topPadding + header_ + bottomPadding;
  return tops_.back() + heights_.back() + bottomPadding;
}

qsizetype ChatListLayout::rowAt(int y) const {
  recompute();
  // Rows are sorted by top; the row holding y is the last whose top is at or above it.
  const auto it = std::upper_bound(tops_.begin(), tops_.end(), y);
  if (it == tops_.begin()) return 0;
  const qsizetype row = qsizetype(it - tops_.begin()) - 1;
  return y < tops_[size_t(row)] + heights_[size_t(row)] + spacing ? row : row + 1;
}
