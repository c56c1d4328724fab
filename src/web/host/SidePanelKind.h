#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a tab shows; raw values "report", "file", "excel", "web", "cloud_pc".
enum class SidePanelKind { report, file, excel, web, cloudPC };

namespace SidePanelKinds {
QList<SidePanelKind> allCases();
QString rawValue(SidePanelKind kind);
// The kind of a raw value (NFC-equal texts count); none for any other text.
std::optional<SidePanelKind> fromRawValue(const QString& raw);
// Report, web and cloud-PC tabs show a page in a pooled web view.
bool usesWebView(SidePanelKind kind);
}  // namespace SidePanelKinds
