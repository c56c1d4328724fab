#pragma once

#include <QColor>
#include <QWidget>

class QVBoxLayout;

// The face of a chat card: a rounded rectangle (radius 12) filled in the tool-bubble colour,
// optionally outlined, holding a column of parts with the card's insets.
class ChatCardFrame : public QWidget {
  Q_OBJECT

 public:
  explicit ChatCardFrame(QWidget* parent = nullptr);

  QVBoxLayout* column() const { return column_; }
  void setFace(const QColor& fill, const QColor& stroke);
  QColor fill() const { return fill_; }
  QColor stroke() const { return stroke_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QVBoxLayout* column_;
  QColor fill_;
  QColor stroke_;
};
