#pragma once

#include <QAbstractButton>
#include <QColor>

struct Theme;

// The kit's button: a rounded rectangle in one of five kinds and two sizes, drawn from the
// shared theme manager's colour set each time it paints. It takes keyboard focus (Tab), shows
// it as a ring in the accent colour, and clicks on Space, Return and Enter. An icon button
// shows a symbol of `Icons` and needs an accessible name, since it has no text to read.
class KitButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Kind { primary, secondary, text, icon, destructive };
  enum class Size { small, regular };

  // What one state draws: the fill and outline (transparent for none) and the label colour.
  struct Look {
    QColor fill;
    QColor stroke;
    QColor text;
  };

  explicit KitButton(const QString& text, Kind kind = Kind::secondary, QWidget* parent = nullptr);
  // An icon button showing the symbol `symbolName`, read out as `accessibleName`.
  static KitButton* iconButton(const QString& symbolName, const QString& accessibleName,
                               QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  void setKind(Kind kind);
  Size buttonSize() const { return size_; }
  void setButtonSize(Size size);
  // A symbol of `Icons` drawn before the text (or alone, for an icon button).
  QString symbol() const { return symbol_; }
  void setSymbol(const QString& symbolName);

  // The look of a kind in a state under `theme`.
  static Look lookFor(Kind kind, bool enabled, bool hovered, bool pressed, const Theme& theme,
                      bool isDark);
  // The look of this button's present state in the current theme.
  Look currentLook() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

 private:
  Kind kind_;
  Size size_ = Size::regular;
  QString symbol_;
};
