#pragma once

#include <QColor>

// The personal centres' colours that no theme role holds: a company project's status colour,
// given by the service's status table as 0xRRGGBB for the shown appearance.
namespace PersonalCentreColors {
QColor status(quint32 rgb);
}  // namespace PersonalCentreColors
