#include "ui/ComposerColors.h"

#include <QPalette>
#include <QWidget>

namespace {

QColor composerRgb(double red, double green, double blue) {
  return QColor::fromRgbF(float(red), float(green), float(blue));
}

// The brand and hint colours are one in both appearances; the instances differ in the rest.
ComposerColors composerBase() {
  ComposerColors colors;
  colors.zhipu = composerRgb(0.07, 0.56, 0.65);
  colors.deepseek = composerRgb(0.18, 0.44, 0.86);
  colors.doubao = composerRgb(0.78, 0.45, 0.05);
  colors.moonshot = composerRgb(0.40, 0.36, 0.80);
  colors.qwen = composerRgb(0.62, 0.29, 0.75);
  colors.otherVendor = QColor(Qt::gray);
  colors.priceTag = composerRgb(0.06, 0.62, 0.42);
  colors.imageTag = composerRgb(0.71, 0.45, 0.04);
  colors.reasoningTag = composerRgb(0.40, 0.36, 0.80);
  colors.removeDisc = QColor(0, 0, 0, 107);
  colors.removeDiscHovered = QColor(0, 0, 0, 184);
  colors.listCardShadow = ShadowToken{QColor(0, 0, 0, 31), 12, 0, -2};
  colors.formCardShadow = QColor(0, 0, 0, 15);
  colors.jumpButtonShadow = QColor(0, 0, 0, 40);
  colors.spinner = QColor(Qt::gray);
  colors.listDivider = QColor(128, 128, 128, 40);
  return colors;
}

// The shared colours with an appearance's card edge and user bubble.
ComposerColors composerWith(const QColor& listCardEdge, const QColor& userBubble) {
  ComposerColors made = composerBase();
  made.listCardEdge = listCardEdge;
  made.userBubble = userBubble;
  return made;
}

}  // namespace

const ComposerColors& ComposerColors::light() {
  static const ComposerColors colors = composerWith(QColor(0, 0, 0, 20), QColor(0, 0, 0, 15));
  return colors;
}

const ComposerColors& ComposerColors::dark() {
  static const ComposerColors colors =
      composerWith(QColor(255, 255, 255, 20), QColor(255, 255, 255, 31));
  return colors;
}

const ComposerColors& ComposerColors::forDarkMode(bool isDark) {
  return isDark ? dark() : light();
}

void ComposerColors::setTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, colour);
  widget->setPalette(palette);
}

void ComposerColors::setFill(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, colour);
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}
