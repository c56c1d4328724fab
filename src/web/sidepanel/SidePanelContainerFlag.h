#pragma once

class QVariant;

// Whether the side panel exists, from the value stored under "side_panel_container": true
// unless it holds a boolean false or the number 0 (in the settings file, which keeps no types,
// the spellings "false" and "0"); nothing stored, or anything else, is true. The app reads it
// once per process (AppServices::sidePanelContainer).
bool sidePanelContainerFlagFrom(const QVariant& stored);
