#pragma once

#include "features/accesskeys/CliKeyRecords.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;
class ThemeManager;

// Chooses the scopes of a key: the service's presets as chips, the preset the selection
// matches with its detail and warning, and under a disclosure the read/write grid of toggle
// cells and a check row for every other scope. The selection is the embedding sheet's; the
// picker tells it every change.
class CliScopePicker : public QWidget {
  Q_OBJECT

 public:
  CliScopePicker(ThemeManager& theme, CliKeyCatalogue catalogue, CliScopeSet selected,
                 QWidget* parent = nullptr);

  const CliScopeSet& selected() const { return selected_; }
  void setCatalogue(const CliKeyCatalogue& catalogue);

  // The user's choice once made; until then shown when no preset matches (or there are none).
  bool isExpanded() const;
  void toggleExpanded();
  // The selection becomes the preset's scopes, ids the catalogue lacks included.
  void selectPreset(const CliKeyScopePreset& preset);
  // A grid cell (coupled by its row) and a check row (only its own id).
  void toggleCell(const QString& id);
  void toggleRow(const QString& id);

 Q_SIGNALS:
  void selectionChanged();

 private:
  void setSelected(const CliScopeSet& selected);
  void rebuild();
  QWidget* buildGrid(QWidget* parent);

  ThemeManager& theme_;
  CliKeyCatalogue catalogue_;
  CliScopeSet selected_;
  std::optional<bool> expanded_;
  QVBoxLayout* layout_;
  QWidget* content_ = nullptr;
};
