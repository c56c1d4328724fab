#pragma once

class QVariant;
class SettingsStore;

// Whether the side panel exists: true unless "side_panel_container" holds a boolean false (or
// the number 0; in the settings file, the spellings "false" and "0"). Read once per process and
// kept; a change takes effect at the next launch.
bool sidePanelContainerEnabled(const SettingsStore& settings);
// The rule on one stored value (invalid when nothing is stored).
bool sidePanelContainerFlagFrom(const QVariant& stored);
