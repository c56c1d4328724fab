#pragma once

#include <QPolygonF>
#include <QRectF>
#include <QRegion>
#include <QStringList>
#include <QWidget>

enum class BubbleColor;

// The side of the mascot on which its speech bubble opens.
enum class BubbleSide { left, right };

// The mascot's speech bubble: the toast's text in a rounded body of the toast kind's colours,
// with a pointer at the mascot. The body is at most 148 wide (text wrapped at 124) and shows at
// most three lines, the third cut with an ellipsis.
class BubbleTooltipView : public QWidget {
  Q_OBJECT

 public:
  static constexpr qreal maxBodyWidth = 148;
  static constexpr qreal horizontalInset = 12;
  static constexpr qreal verticalInset = 8;
  static constexpr int maxLines = 3;
  static constexpr qreal pointerWidth = 10;
  static constexpr qreal pointerHeight = 20;

  // Where the body, its text lines and the pointer go in a view of `size`: the row of body and
  // pointer is centred vertically and stands against the mascot's side.
  struct Geometry {
    QRectF body;
    QPolygonF pointer;
    QStringList lines;
  };
  static Geometry geometryFor(const QString& message, BubbleSide side, const QSizeF& size);
  static QFont messageFont();

  BubbleTooltipView(const QString& message, BubbleColor color, BubbleSide side,
                    QWidget* parent = nullptr);

  void setMessage(const QString& message);
  void setColor(BubbleColor color);
  void setSide(BubbleSide side);
  // Where nothing blends (no compositor), a clear or shadowed pixel shows black: the bubble is
  // then drawn without its shadow, opaque over exactly its outline, which the window is cut to.
  void setOpaque(bool opaque);
  bool isOpaque() const { return opaque_; }
  // The body and the pointer, in the view's coordinates, as whole pixels.
  QRegion outline() const;
  const QString& message() const { return message_; }
  BubbleColor color() const { return color_; }
  BubbleSide side() const { return side_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString message_;
  BubbleColor color_;
  BubbleSide side_;
  bool opaque_ = false;
};
