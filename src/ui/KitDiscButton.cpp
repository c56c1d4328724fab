#include "ui/KitDiscButton.h"

#include "ui/ThemeManager.h"

KitSymbolButton* kitDiscButton(
    ThemeManager& theme, const QString& symbol, qreal symbolSize, int side, const QString& label,
    std::function<void(const KitSymbolButton&, KitSymbolButton::Look&)> colours, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  button->setToolTip(label);
  KitSymbolButton::Look look;
  look.symbol = symbol;
  look.symbolSize = symbolSize;
  look.colour = Qt::white;
  look.faceShape = KitSymbolButton::Face::disc;
  look.inset = 1;
  look.height = side;
  look.minWidth = side;
  button->setLookSource([look, button, colours = std::move(colours)] {
    KitSymbolButton::Look painted = look;
    colours(*button, painted);
    return painted;
  });
  QObject::connect(&theme, &ThemeManager::themeChanged, button, qOverload<>(&QWidget::update));
  return button;
}
