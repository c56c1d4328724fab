#pragma once

#include "ui/KitSurface.h"
#include "ui/KitText.h"

class ThemeManager;
struct SystemColors;

// The travel views draw with the kit's text, a point larger than the desktop's
// (`KitTextScale::roomy`).
namespace TravelViewKit {

const SystemColors& systemColors(const ThemeManager& theme);

}  // namespace TravelViewKit

// The kit's rounded box and hairline, under the names the travel views use.
using TravelBox = KitBox;
using TravelDivider = KitDivider;
