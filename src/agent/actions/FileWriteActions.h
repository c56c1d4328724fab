#pragma once

#include <QByteArray>

struct ActionCall;

// The actions that change one file's content: create, overwrite or append (`file_write`),
// replace an exact piece (`file_edit`) and the older `write_file`. An overwrite or an edit
// leaves a dated copy of the old content in the snapshot store first.
namespace FileWriteActions {

QByteArray fileWrite(const ActionCall& call);
QByteArray fileEdit(const ActionCall& call);
QByteArray writeFile(const ActionCall& call);

}  // namespace FileWriteActions
