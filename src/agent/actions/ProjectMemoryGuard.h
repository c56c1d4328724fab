#pragma once

#include "agent/server/ScopedPath.h"

#include <QString>

// The project memory lies in the hidden ".velto" folder of a project folder (rules, criteria,
// notes, the extraction state), and every later session of the project reads it into its
// prompt. The agent adds to it only through the memory action (`project_memory_append`: one
// dated note, capped), so the plain file actions (writing, editing, organising, downloading)
// refuse every path in such a folder, or the folder itself: a hostile reply cannot plant
// instructions there. Reading stays allowed. Stateless; any thread.
namespace ProjectMemoryGuard {

// Whether `canonical` (a path the folder scope accepted, links resolved) is a ".velto" folder
// or lies in one, at any depth of the project folder.
bool isInMemoryFolder(const QString& canonical);

// The refusal for a change of `canonical`; empty when the path is outside every memory folder.
QString refusal(const QString& canonical);

// `bound` as it is, or refused when it lies in a memory folder, or when the change a file action
// makes there is one the user's own tools would later run outside the sandbox, judged by what it
// is (`ChangeJudge`) with the path as the one change: the user's programs, git's metadata and
// configuration, what the start-up entries name, a command on PATH, a hidden entry of the home.
// `owner` is the calling conversation, whose runs' own programs it may change.
ScopedPath::Bound guard(const QString& owner, const ScopedPath::Bound& bound);
// The refusal of moving `source` (a file or a folder, canonical) to `target`, judged for every
// entry it carries to its new path; empty when none is held.
QString moveRefusal(const QString& owner, const QString& source, const QString& target);

}  // namespace ProjectMemoryGuard
