#pragma once

#include <QString>

#include <optional>

// Which credential a known host may receive: the business platform's token (a report host,
// "kzq") or, for the own-application hosts, the device token ("velto").
enum class PanelHostKind { kzq, velto };

inline QString panelHostKindRawValue(PanelHostKind kind) {
  return kind == PanelHostKind::kzq ? QStringLiteral("kzq") : QStringLiteral("velto");
}
