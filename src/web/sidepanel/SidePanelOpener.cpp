#include "web/sidepanel/SidePanelOpener.h"

#include "web/sidepanel/NfcText.h"

namespace SidePanelOpeners {

QString rawValue(SidePanelOpener opener) {
  switch (opener) {
    case SidePanelOpener::server:
      return QStringLiteral("server");
    case SidePanelOpener::user:
      return QStringLiteral("user");
    case SidePanelOpener::session:
      return QStringLiteral("session");
  }
  return {};
}

std::optional<SidePanelOpener> fromRawValue(const QString& raw) {
  const QString text = nfcText(raw);
  for (const SidePanelOpener opener :
       {SidePanelOpener::server, SidePanelOpener::user, SidePanelOpener::session})
    if (rawValue(opener) == text) return opener;
  return std::nullopt;
}

}  // namespace SidePanelOpeners
