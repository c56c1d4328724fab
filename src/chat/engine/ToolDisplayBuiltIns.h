#pragma once

#include "chat/engine/ToolDisplay.h"

#include <QHash>
#include <QMap>
#include <QString>

// The tools the app shows without the service's mapping, and the icon keys that mapping names
// its symbols by: data, kept as tables in ToolDisplayBuiltIns.cpp. Each is built once on first
// use and only read afterwards, from any thread.
namespace ToolDisplayBuiltIns {

// Lower-case tool name -> record; every record carries the common labels under its own.
const QHash<QString, ToolDisplay>& records();
// The argument labels that every built-in record carries.
const QMap<QString, QString>& commonParamLabels();
// Icon key of the service's mapping ("file") -> symbol name ("doc.text").
const QHash<QString, QString>& iconSymbols();

}  // namespace ToolDisplayBuiltIns
