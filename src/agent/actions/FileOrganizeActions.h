#pragma once

#include <QByteArray>

struct ActionCall;

// The actions that arrange files and folders rather than change their content: creating a
// folder, moving, moving to the Trash, scanning one folder level for an organising plan and
// carrying out such a plan, and adding a note to the project's memory. Nothing here removes
// anything for good or replaces an existing item.
namespace FileOrganizeActions {

QByteArray dirCreate(const ActionCall& call);
QByteArray fileMove(const ActionCall& call);
QByteArray fileDelete(const ActionCall& call);
QByteArray fileScan(const ActionCall& call);
QByteArray fileOrganizeApply(const ActionCall& call);
QByteArray projectMemoryAppend(const ActionCall& call);

}  // namespace FileOrganizeActions
