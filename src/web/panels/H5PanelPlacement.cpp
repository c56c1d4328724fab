#include "web/panels/H5PanelPlacement.h"

H5PanelPlacement H5PanelPlacement::decide(const std::optional<QString>& requested,
                                          const std::optional<QString>& current) {
  if (requested && !requested->isEmpty()) {
    const bool shown = current && current->normalized(QString::NormalizationForm_C) ==
                                      requested->normalized(QString::NormalizationForm_C);
    return {requested, shown ? Place::foreground : Place::background};
  }
  return {current, Place::foreground};
}
