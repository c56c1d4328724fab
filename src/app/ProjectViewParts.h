#pragma once

#include "workspace/projects/ProjectViewEnvironment.h"

#include <QObject>

class AppServices;
class CriteriaAutoExtract;
class CriteriaExtractor;
class CriteriaFolderWatcher;
class CriteriaNotices;

// What the projects' views share for the chat's lifetime: the criteria runs of project folders,
// their folder watcher and the environment handed to each project page and the chat header's
// project files. The parts are this object's children.
class ProjectViewParts : public QObject {
 public:
  explicit ProjectViewParts(AppServices& services);
  ~ProjectViewParts() override;

  CriteriaNotices* notices;
  CriteriaExtractor* extractor;
  CriteriaAutoExtract* criteria;
  CriteriaFolderWatcher* watcher;
  ProjectViewEnvironment environment;
};
