#pragma once

#include <QByteArray>

struct ActionCall;

// The read-only file actions: reading a text file (and the snapshot copies of files in the
// scope), listing a folder, finding files by name, and the two older forms.
namespace FileReadActions {

QByteArray fileRead(const ActionCall& call);
QByteArray fileList(const ActionCall& call);
QByteArray fileSearch(const ActionCall& call);
QByteArray readFile(const ActionCall& call);
QByteArray listFiles(const ActionCall& call);

}  // namespace FileReadActions
