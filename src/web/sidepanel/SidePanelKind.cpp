#include "web/sidepanel/SidePanelKind.h"

#include "web/sidepanel/NfcText.h"

namespace SidePanelKinds {

QList<SidePanelKind> allCases() {
  return {SidePanelKind::report, SidePanelKind::file, SidePanelKind::excel, SidePanelKind::web,
          SidePanelKind::cloudPC};
}

QString rawValue(SidePanelKind kind) {
  switch (kind) {
    case SidePanelKind::report:
      return QStringLiteral("report");
    case SidePanelKind::file:
      return QStringLiteral("file");
    case SidePanelKind::excel:
      return QStringLiteral("excel");
    case SidePanelKind::web:
      return QStringLiteral("web");
    case SidePanelKind::cloudPC:
      return QStringLiteral("cloud_pc");
  }
  return {};
}

std::optional<SidePanelKind> fromRawValue(const QString& raw) {
  const QString text = nfcText(raw);
  for (const SidePanelKind kind : allCases())
    if (rawValue(kind) == text) return kind;
  return std::nullopt;
}

bool usesWebView(SidePanelKind kind) {
  return kind == SidePanelKind::report || kind == SidePanelKind::web ||
         kind == SidePanelKind::cloudPC;
}

}  // namespace SidePanelKinds
