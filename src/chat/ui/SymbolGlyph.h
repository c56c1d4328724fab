#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

// One symbol of the icon table centred in a square frame, in a colour, optionally turned
// (a chevron pointing up is "chevron.down" turned by 180 degrees).
class SymbolGlyph : public QWidget {
  Q_OBJECT

 public:
  SymbolGlyph(const QString& symbol, const QColor& color, int glyphSize, int frame,
              QWidget* parent = nullptr);

  void setSymbol(const QString& symbol, const QColor& color);
  void setRotation(qreal degrees);
  const QString& symbol() const { return symbol_; }
  QColor color() const { return color_; }
  qreal rotation() const { return rotation_; }

  QSize sizeHint() const override { return {frame_, frame_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString symbol_;
  QColor color_;
  int glyphSize_;
  int frame_;
  qreal rotation_ = 0;
};
