#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <variant>

struct ActionCall;

// The office actions: `dazozerar` runs the office command-line tool on files of the call's
// folder, inside the shell's sandbox; `office_editor` sends one command to a document open in
// the office editor, on the main thread.
namespace OfficeActions {

QByteArray dazozerar(const ActionCall& call);
QByteArray officeEditor(const ActionCall& call);

// NAME=VALUE whose NAME is not one of the path-like property names (src, path, data, ...).
bool isPlainPropertyArgument(const QString& argument);
// The command's own argument object of an `office_editor` call, or the refusal text.
std::variant<QJsonObject, QString> normalizeOfficeEditorArguments(const QJsonObject& arguments);

}  // namespace OfficeActions
