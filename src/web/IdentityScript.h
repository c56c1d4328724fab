#pragma once

#include "web/DesignWebNavTarget.h"
#include "web/WebTheme.h"

#include <QStringList>

#include <optional>

// What the identity script of a site carries; the script gives the page
// `window.__VELTO_CLIENT__` before its own scripts run, and only on the site's origin.
struct IdentityScriptInput {
  QString origin;  // webOrigin of the site's base; the script's gate
  QString token;
  QString tenant;
  QString appVersion;
  QStringList capabilities;
  std::optional<DesignWebNavTarget> landing;
  std::optional<DesignWebTheme> theme;
  bool writesLegacyLocalStorage = false;
};

// The script text; none when the origin is empty.
std::optional<QString> buildIdentityScript(const IdentityScriptInput& input);
