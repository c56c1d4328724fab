#pragma once

#include <QtGlobal>

#include <vector>

// Where each row of the message list sits: the rows' heights (measured or estimated) stacked
// with the list's paddings and spacing, and the queries the view needs to lay out only the
// rows it shows. Offsets are in pixels from the top of the content.
class ChatListLayout {
 public:
  static constexpr int topPadding = 28;
  static constexpr int bottomPadding = 12;
  static constexpr int spacing = 32;

  // The rows' heights, oldest first; `header` is the load-older row's height above them.
  void setHeights(std::vector<int> heights, int header);
  void setHeight(qsizetype row, int height);
  void setHeader(int header);

  qsizetype count() const { return qsizetype(heights_.size()); }
  int height(qsizetype row) const { return heights_[size_t(row)]; }
  int header() const { return header_; }
  int top(qsizetype row) const;
  int bottom(qsizetype row) const { return top(row) + height(row); }
  int contentHeight() const;
  // The first row whose bottom edge (with the spacing after it) lies below `y`; count() when
  // none does.
  qsizetype rowAt(int y) const;

 private:
  void recompute() const;

  std::vector<int> heights_;
  int header_ = 0;
  mutable std::vector<int> tops_;
  mutable bool dirty_ = true;
};
