#pragma once

#include "workspace/projects/ProjectMemoryBoard.h"

#include <QColor>
#include <QWidget>

class QLineEdit;
class ThemeManager;

// One remembered item of the memory sheet, painted: its text (a click edits it in place), a
// delete button shown while hovered, and under it where it came from, with the source's
// wording unfolded on request.
class ProjectMemoryRow : public QWidget {
  Q_OBJECT

 public:
  ProjectMemoryRow(ThemeManager& theme, ProjectMemoryBoard::Row row, QColor brand,
                   QWidget* parent = nullptr);

  const ProjectMemoryBoard::Row& row() const { return row_; }
  void setEditing(bool editing, const QString& text = {});
  void setExpanded(bool expanded);
  void setHovered(bool hovered);
  bool isEditing() const { return editing_; }
  bool isExpanded() const { return expanded_; }
  bool isHovered() const { return hovered_; }
  QLineEdit* editField() const { return field_; }
  // "来自《name》" for a criterion with a source, else the kind's label.
  QString sourceText() const;
  bool hasQuoteButton() const;
  // Where the delete button and the quote toggle sit (the toggle's is empty without a quote).
  QRectF deleteButtonRect() const;
  QRectF quoteButtonRect() const;

  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }
  QSize sizeHint() const override;

 signals:
  void editRequested();
  void saveRequested();
  void deleteRequested();
  void quoteToggled();
  void hoverChanged(bool inside);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Geometry {
    QRectF text;
    QRectF remove;
    QRectF source;
    QRectF chevron;
    QRectF quote;
    qreal height = 0;
  };
  Geometry layoutFor(int width) const;

  ThemeManager& theme_;
  ProjectMemoryBoard::Row row_;
  QColor brand_;
  bool editing_ = false;
  bool expanded_ = false;
  bool hovered_ = false;
  QLineEdit* field_;
};
