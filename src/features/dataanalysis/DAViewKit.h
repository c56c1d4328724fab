#pragma once

#include "ui/DataAnalysisColors.h"

// What the centre's views share: the colours of the current appearance (text colours: the kit's
// `kitSetTextColour`).
namespace DAViewKit {

DataAnalysisColors colours();

}  // namespace DAViewKit
