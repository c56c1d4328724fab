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

// Whether `canonical` is, or lies in, a hidden entry at the top of the home folder, whatever the
// scope's folder is (the home, a folder holding it, or a folder inside such an entry). Those
// entries are the user's configuration, start-up files and tools, which run outside the sandbox;
// no list of them can be complete.
bool isHiddenHomeEntry(const QString& canonical, const QString& home);

// Whether changing `canonical` would make a new entry at the top of the home folder while the
// scope's `root` is the home folder or holds it: its first component below the home folder does
// not exist yet. A new top entry may be a place something starts from (`~/bin` on a login
// PATH, an interpreter's folder), so there, as in the shell's sandbox, nothing new is made.
bool makesNewHomeTopEntry(const QString& canonical, const QString& root, const QString& home);

// `bound` as it is, or refused when it lies in a memory folder, in a place that runs at the
// next login (ScopedPath::isLoginStartLocation), in a hidden entry of the home folder
// (`isHiddenHomeEntry`), in git's configuration or hooks or direnv's files of any folder
// (ScopedPath::isFolderHookLocation), or would make a new top entry of a home folder the scope
// holds (`makesNewHomeTopEntry`): the agent must not plant what runs outside the sandbox.
ScopedPath::Bound guard(const ScopedPath::Bound& bound);

}  // namespace ProjectMemoryGuard
