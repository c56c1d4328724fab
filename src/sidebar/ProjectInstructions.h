#pragma once

#include <QString>

// The project's notes file, "instructions.md" in the hidden ".velto" folder of the project
// folder, written when a project is made: from the goal and the notes, or a template.
namespace ProjectInstructions {

struct Seeded {
  bool ok = false;
  QString file;
  // This call wrote the file (false when one with text was there already or on failure).
  bool written = false;
  QString error;
};

// Leaves a file with non-blank text alone; otherwise writes it (atomically, creating the
// hidden folder). Never throws.
Seeded seed(const QString& folder, const QString& goal, const QString& notes);

}  // namespace ProjectInstructions
