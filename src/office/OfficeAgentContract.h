#pragma once

#include <QJsonObject>

#include <optional>

// What the agent is told about working on an open document: the rules of its `office_editor`
// arguments (handed back with every state read) and what it may do with a PDF page.
namespace OfficeAgentContract {

// One complete payload, its carriers and identity members, and the order of a write.
const QJsonObject& officeAgentContract();

// The full PDF guidance when the page declared "pdf-edit-1" with previews, applies and
// operations; the read-only guidance otherwise (also without capabilities).
QString officePDFGuidance(const std::optional<QJsonObject>& capabilities);

}  // namespace OfficeAgentContract
