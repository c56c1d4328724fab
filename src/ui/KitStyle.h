#pragma once

#include <QProxyStyle>

struct Theme;

// The app's style for stock widgets, over Fusion: thin scroll bars without arrow buttons,
// rounded menus and tooltips, check and radio indicators, and rounded fields (line edits, spin
// boxes, combo boxes) with a focus ring in the accent colour. It draws from the colour set the
// theme manager gives it, so stock widgets follow the theme without code of their own.
// Labels show plain text unless they ask for rich text (`Qt::RichText`, only where the app
// builds the markup from escaped parts): texts from the service or the disk never become markup.
class KitStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // A line edit whose dynamic property of this name is true draws its frame in the
  // destructive colour (the kit's text field sets it while it shows an error).
  static const char* const errorProperty;

  KitStyle();

  // Makes the application's style a kit style (once) drawing `theme`, and repaints the open
  // widgets in it. The theme manager calls it on every theme change.
  static void install(const Theme& theme, bool isDark);

  using QProxyStyle::polish;
  // A label left at `Qt::AutoText` becomes `Qt::PlainText`.
  void polish(QWidget* widget) override;

  const Theme& theme() const { return *theme_; }
  bool isDark() const { return isDark_; }
  void setTheme(const Theme& theme, bool isDark);

  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  int styleHint(StyleHint hint, const QStyleOption* option = nullptr,
                const QWidget* widget = nullptr,
                QStyleHintReturn* returnData = nullptr) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                       SubControl subControl, const QWidget* widget = nullptr) const override;
  QRect subElementRect(SubElement element, const QStyleOption* option,
                       const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget = nullptr) const override;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget = nullptr) const override;

 private:
  // A rounded field: the base fill, a hairline in the border colour, or the accent ring while
  // it has focus (the destructive colour when `isError`).
  void drawField(QPainter* painter, const QRect& rect, const QStyleOption* option,
                 bool isError) const;
  void drawScrollBar(const QStyleOptionComplex* option, QPainter* painter) const;
  void drawMenuItem(const QStyleOption* option, QPainter* painter, const QWidget* widget) const;

  const Theme* theme_;
  bool isDark_ = false;
};
