#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>

#include <functional>

// The kit's symbol button: a symbol of `Icons`, optionally followed by the button's text, on no
// face, a rounded face or a disc. It serves the small looks the views name themselves (header
// chips, close crosses on a faint disc, a back link) from one drawing.
class KitSymbolButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Face { rounded, disc };
  struct Look {
    QString symbol;
    qreal symbolSize = 13;
    QFont font;
    QColor colour;
    int padX = 0;
    int height = 28;
    int spacing = 2;
    QColor face = Qt::transparent;
    // A one-point outline of the face, none while transparent.
    QColor rim = Qt::transparent;
    int minWidth = 0;
    Face faceShape = Face::rounded;
    qreal radius = 8;
    qreal lineWidth = 2;
    // Centred in the button, or from its left edge after `padX`.
    bool leading = false;
    // The face drawn this far inside the button's edge, with a soft copy of it one point
    // lower in `shadow` (a floating button over the list).
    qreal inset = 0;
    QColor shadow = Qt::transparent;
    // How strongly a pressed face darkens (100: not at all) and how a disabled button fades.
    int pressedDarker = 100;
    qreal disabledOpacity = 1;
  };

  explicit KitSymbolButton(QWidget* parent = nullptr);
  // A close cross of `glyph` points on a disc of `diameter`, with its tooltip and accessible
  // name; `colours` sets the disc, the cross and its line width before every paint.
  static KitSymbolButton* closeButton(int diameter, qreal glyph, const QString& label,
                                      std::function<void(Look&)> colours,
                                      QWidget* parent = nullptr);

  // A bare symbol of `symbolSize` points in a button `side` points square, coloured by `colour`
  // at every paint; `name` is what a screen reader hears.
  static KitSymbolButton* glyphButton(const QString& symbol, qreal symbolSize, int side,
                                      std::function<QColor()> colour, const QString& name,
                                      QWidget* parent = nullptr);

  void setLook(const Look& look);
  // The look asked again at every paint, for a button that follows the theme by itself.
  void setLookSource(std::function<Look()> source);
  Look look() const { return source_ ? source_() : look_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applySize();

  Look look_;
  std::function<Look()> source_;
};
