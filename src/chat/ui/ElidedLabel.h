#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// One line of text cut to the width it gets (in the middle or at the end), in one font and
// colour. The whole text is its tooltip when it is cut.
class ElidedLabel : public QWidget {
  Q_OBJECT

 public:
  ElidedLabel(const QString& text, const QFont& font, const QColor& color,
              Qt::TextElideMode mode = Qt::ElideMiddle, QWidget* parent = nullptr);

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setColor(const QColor& color);
  QColor color() const { return color_; }
  // The text as drawn at the present width.
  QString shownText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateToolTip();

  QString text_;
  QColor color_;
  Qt::TextElideMode mode_;
};
