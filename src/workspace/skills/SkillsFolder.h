#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The skills folder `~/.velto/skills`, shared with the agent: one folder per skill named by its
// id, holding `skill.yaml` and maybe scripts. The app writes, lists and removes skill folders;
// the agent reads and runs them. Every call is synchronous and reads the disk afresh.
namespace SkillsFolder {

// `~/.velto/skills` under the home folder of the moment (tests run in a temporary HOME).
QString path();
// The folder of one skill; only for ids that are a single path component.
QString skillPath(const QString& id);

// Whether `id` names exactly one entry of the skills folder: not empty, not "." or "..", no
// "/" (and no NUL), so that it never reaches the folder itself, its parent or beyond.
bool isSingleComponent(const QString& id);

// The ids of the installed skills: direct, non-hidden folders holding a file `skill.yaml`.
// Empty when the folder is missing or cannot be listed.
QSet<QString> installedIds();

// Skills installed from the store carry a hidden marker file in their folder, written by the
// install; every other skill folder (the form's, the chat creator's, one copied in by hand) is
// the user's own. The marker goes with its folder, so a deleted skill leaves nothing behind.
inline constexpr char storeMarkerName[] = ".velto-store.json";
// Writes the marker of a store install into `skillFolder`: the catalogue id and version.
bool markInstalledFromStore(const QString& skillFolder, const QString& id, const QString& version);
// The installed ids whose folder holds the store's marker (a plain file, not a link).
QSet<QString> storeInstalledIds();
// Whether something of the user's stands at the skill's place: any entry (a link, a file, a
// folder with or without skill.yaml) other than a folder holding the store's marker.
bool holdsUsersOwn(const QString& id);

// The id the custom skill form makes of what the user typed: lower-cased, blanks become "-",
// then only the characters (grapheme clusters) whose first code point is Alphabetic or has a
// numeric type, and "-", are kept. May be empty; the form refuses that.
QString skillIdFromTyped(const QString& typed);

struct SkillParameter {
  QString name;         // rows with an empty name are left out of the file
  QString type;         // "string", "number" or "boolean"
  QString description;  // written only when not empty
  bool required = false;
};

struct SkillDefinition {
  enum class Mode { command, http };

  QString id;
  QString displayName;  // the description when that is empty
  QString description;
  Mode mode = Mode::command;
  QString command;  // "bash run.sh" when empty
  QString url;
  QString method = QStringLiteral("POST");  // no method line for POST
  // The form's parameter rows; any row at all writes `inputs:`.
  QList<SkillParameter> parameters;
};

// The exact text of `skill.yaml`: UTF-8, "\n" after every line. Values are written as typed,
// unquoted, unless a YAML reader would read them otherwise (see yamlValue).
QByteArray skillYaml(const SkillDefinition& definition);
// A value as it stands after "key: ": the text itself when a YAML reader reads it back as that
// same text, else a double-quoted scalar (line breaks, a leading indicator, ": ", " #", ...).
QString yamlValue(const QString& value);
// `run.sh` as the form writes it: the script as typed, with "#!/bin/bash\n" in front unless it
// starts with "#!"; nothing appended.
QByteArray runScript(const QString& script);

// The top-level `description:` of a skill's `skill.yaml` (a quoted value read back); none
// when the file or the line is missing.
std::optional<QString> readDescription(const QString& skillFolder);

}  // namespace SkillsFolder
