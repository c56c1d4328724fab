#pragma once

#include "state/FeatureConfig.h"

#include <QList>
#include <QString>

#include <optional>

// The sidebar's navigation entries: which of the ten show, in which order, which is active
// and which carries a count badge. What a click does is the sidebar's (by `kind`).
namespace NavEntries {

enum class Kind {
  office,
  design,
  sceneHall,
  projects,
  experts,
  pattern,
  knowledge,
  library,
  persona,
  data
};

struct Entry {
  Kind kind;
  QString label;
  QString icon;
  bool isActive = false;
  std::optional<qint64> badgeCount;
};

// What the entries are computed from.
struct Inputs {
  FeatureConfig featureConfig = FeatureConfig::empty();
  bool showingOfficeCenter = false;
  bool showingDesignCenter = false;
  bool showingSceneHall = false;
  bool showingProjectsCenter = false;
  bool showingExpertsCenter = false;
  bool showingPatternCenter = false;
  bool showingKnowledgeCenter = false;
  bool showingAssetLibrary = false;
  bool showingCloudDocInbox = false;
  bool showingSelfPersona = false;
  bool showingPelkoTasks = false;
  bool showingDataAnalysis = false;
  bool hasExperts = false;
  // The hidden setting "sidebar_show_pattern".
  bool sidebarShowPattern = false;
  std::optional<qint64> inboxUnread;
  std::optional<qint64> personaBadge;
};

QList<Entry> build(const Inputs& in);

}  // namespace NavEntries
