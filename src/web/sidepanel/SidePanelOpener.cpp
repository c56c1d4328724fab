#include "web/sidepanel/SidePanelOpener.h"

#include "core/EnumRawText.h"
#include "web/host/NfcText.h"

namespace SidePanelOpeners {

namespace {

constexpr EnumRawText::Table<SidePanelOpener, 3> rawValues = {{
    {SidePanelOpener::server, "server"},
    {SidePanelOpener::user, "user"},
    {SidePanelOpener::session, "session"},
}};

}  // namespace

QString rawValue(SidePanelOpener opener) {
  return EnumRawText::raw(rawValues, opener);
}

std::optional<SidePanelOpener> fromRawValue(const QString& raw) {
  return EnumRawText::fromRaw(rawValues, nfcText(raw));
}

}  // namespace SidePanelOpeners
