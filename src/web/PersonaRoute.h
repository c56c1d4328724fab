#pragma once

#include <QString>

// Whether the persona page at `location` (path and query) shows the requested `route`: the same
// path, and every query item of the route present in the location with the same value (an item
// without value matches one without value). The bare "/persona" also needs the page on its
// default tab: no "tab" item, or "tasks". False when either text does not parse.
bool personaRouteMatches(const QString& location, const QString& route);
