#include "ui/MascotColors.h"

#include "state/BubbleColor.h"
#include "ui/Theme.h"

MascotColors::Bubble MascotColors::bubble(BubbleColor color) {
  const Theme& light = Theme::light();
  switch (color) {
    case BubbleColor::success:
      return {light.bubbleSuccess.background, light.bubbleSuccess.text};
    case BubbleColor::warning:
      return {light.bubbleWarning.background, light.bubbleWarning.text};
    case BubbleColor::error:
      return {light.bubbleError.background, light.bubbleError.text};
    case BubbleColor::info:
      break;
  }
  return {light.bubbleInfo.background, light.bubbleInfo.text};
}

QColor MascotColors::bubbleShadow() {
  return QColor::fromRgbF(0, 0, 0, 0.15);
}

QColor MascotColors::placeholderDisc() {
  return QColor(0x007AFF);
}

QColor MascotColors::placeholderSymbol() {
  return QColor(0xFFFFFF);
}
