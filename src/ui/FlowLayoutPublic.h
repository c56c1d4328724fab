#pragma once

#include <QLayout>
#include <QList>

#include <optional>

// Lays items out left to right in rows, starting a new row when the next item would pass the
// right edge, rows stacked top to bottom. Every item keeps its own preferred size; nothing is
// stretched, shrunk or justified. An item wider than the room starts a row of its own and
// overflows to the right. `spacing` separates neighbours in a row and the rows.
class FlowLayoutPublic : public QLayout {
  Q_OBJECT

 public:
  explicit FlowLayoutPublic(QWidget* parent = nullptr, int spacing = 8);
  ~FlowLayoutPublic() override;

  // The layout's size for items of `sizes` in `width` (unbounded when none): the height of
  // the rows, and the width given, or without one the single row's width.
  static QSize sizeThatFits(const QList<QSize>& sizes, std::optional<int> width, int spacing);
  // Where the items of `sizes` go inside `bounds`.
  static QList<QRect> placements(const QList<QSize>& sizes, const QRect& bounds, int spacing);

  int spacing() const override;
  void setSpacing(int spacing) override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override;
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  QList<QLayoutItem*> shownItems() const;
  QList<QSize> itemSizes() const;

  QList<QLayoutItem*> items_;
  int spacing_;
};
