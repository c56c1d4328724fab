#pragma once

#include "workspace/skills/SkillCatalog.h"

#include <QScrollArea>

#include <functional>

class ThemeManager;

// The catalogue tab's detail column: one catalogue skill in full (icon, name, author, version,
// category and tags, description, minimum agent version, update time, package size) and the
// action for its state here: a spinner while it installs, uninstall once installed, else
// install. It holds no state; its owner builds a new one when a value changes.
class SkillDetailView : public QScrollArea {
  Q_OBJECT

 public:
  SkillDetailView(ThemeManager& theme, SkillCatalogItem skill, bool isInstalled,
                  bool isInstalling, std::function<void()> onInstall,
                  std::function<void()> onUninstall, QWidget* parent = nullptr);

  // "512 B", "1.5 KB", "3.0 MB": binary steps, one decimal with a full stop.
  static QString formatSize(qint64 bytes);
  // An update time of the form 2024-05-01T08:30:00 (read as UTC) as a Chinese date in the
  // device's time zone; any other text as it is.
  static QString formatDate(const QString& updatedAt);

  const SkillCatalogItem& skill() const { return skill_; }

 private:
  SkillCatalogItem skill_;
};
