#include "web/host/SidePanelKind.h"

#include "core/EnumRawText.h"
#include "web/host/NfcText.h"

namespace SidePanelKinds {

QList<SidePanelKind> allCases() {
  return {SidePanelKind::report, SidePanelKind::file, SidePanelKind::excel, SidePanelKind::web,
          SidePanelKind::cloudPC};
}

namespace {

constexpr EnumRawText::Table<SidePanelKind, 5> rawValues = {{
    {SidePanelKind::report, "report"},
    {SidePanelKind::file, "file"},
    {SidePanelKind::excel, "excel"},
    {SidePanelKind::web, "web"},
    {SidePanelKind::cloudPC, "cloud_pc"},
}};

}  // namespace

QString rawValue(SidePanelKind kind) {
  return EnumRawText::raw(rawValues, kind);
}

std::optional<SidePanelKind> fromRawValue(const QString& raw) {
  return EnumRawText::fromRaw(rawValues, nfcText(raw));
}

bool usesWebView(SidePanelKind kind) {
  return kind == SidePanelKind::report || kind == SidePanelKind::web ||
         kind == SidePanelKind::cloudPC;
}

}  // namespace SidePanelKinds
