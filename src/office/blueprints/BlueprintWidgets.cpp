#include "office/blueprints/BlueprintWidgets.h"

#include "ui/KitText.h"

#include <QPainter>

namespace {

class RolePane : public QWidget {
 public:
  RolePane(BlueprintWidgets::Role role, QWidget* parent) : QWidget(parent), role_(std::move(role)) {
    BlueprintColors::followTheme(this, [this] { update(); });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), role_(BlueprintColors::current()));
  }

 private:
  BlueprintWidgets::Role role_;
};

}  // namespace

namespace BlueprintWidgets {

QWidget* pane(Role role, QWidget* parent) {
  return new RolePane(std::move(role), parent);
}

QWidget* divider(QWidget* parent) {
  return kitDivider([] { return BlueprintColors::current().separator; }, Qt::Horizontal, parent);
}

void colourText(QLabel* label, Role role) {
  const auto apply = [label, role] {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, role(BlueprintColors::current()));
    palette.setColor(QPalette::Text, role(BlueprintColors::current()));
    label->setPalette(palette);
  };
  apply();
  BlueprintColors::followTheme(label, apply);
}

QLabel* label(const QString& text, const QFont& font, Role role, QWidget* parent) {
  QLabel* made = kitLabel(text, font, {}, parent);
  colourText(made, std::move(role));
  return made;
}

QLabel* symbol(const QString& name, int size, Role role, QWidget* parent) {
  QLabel* made = kitSymbol(parent);
  const auto apply = [made, name, size, role] {
    kitSetSymbol(made, name, role(BlueprintColors::current()), size);
  };
  apply();
  BlueprintColors::followTheme(made, apply);
  return made;
}

KitSymbolButton::Look filledLook(const QString& symbol, qreal symbolSize, const QFont& font,
                                 const QColor& text, const QColor& face, int padX, int height,
                                 const QColor& rim) {
  KitSymbolButton::Look look;
  look.symbol = symbol;
  look.symbolSize = symbolSize;
  look.font = font;
  look.colour = text;
  look.face = face;
  look.rim = rim;
  look.padX = padX;
  look.height = height;
  look.spacing = 6;
  look.radius = 8;
  look.disabledOpacity = 0.5;
  return look;
}

}  // namespace BlueprintWidgets
