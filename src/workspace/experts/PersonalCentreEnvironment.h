#pragma once

#include "platform/Clock.h"

#include <QString>

#include <functional>

class AppState;
class CompanyProjectsService;
class ConfigManager;
class ContainerService;
class ConversationService;
class ExpertService;
class QWidget;
class SessionFolderRegistry;
class ThemeManager;
class WebSocketChatService;
struct Expert;
struct ProjectContainer;

// What the experts and projects centres are made with: the shared services, and the rows and
// pages that areas above this one draw (the sidebar's expert and project rows and new-project
// sheet, the project page, the projects site's pages).
struct PersonalCentreEnvironment {
  AppState& state;
  ThemeManager& theme;
  const ConfigManager& config;
  ExpertService& experts;
  CompanyProjectsService& companyProjects;
  ContainerService& containers;
  ConversationService& conversations;
  WebSocketChatService& chat;
  SessionFolderRegistry& folders;
  // The clock the session rows' relative times are read from.
  const Clock& clock;
  // One row per expert / local project; required.
  std::function<QWidget*(const Expert&, bool isActive, std::function<void()> onOpen,
                         std::function<void()> onNewSession)>
      expertRow;
  std::function<QWidget*(const ProjectContainer&, bool isActive, std::function<void()> onOpen,
                         std::function<void()> onNewSession)>
      projectRow;
  // The page of a local project (none: the placeholder stays).
  std::function<QWidget*(const QString& projectId)> projectPage;
  // A page of the projects site at `path` (none: the placeholder stays).
  std::function<QWidget*(const QString& path)> sitePage;
  // Opens the new-project sheet over `parent`; `onCreate` gets the name and folder.
  std::function<void(QWidget* parent,
                     std::function<void(const QString& name, const QString& folder)> onCreate)>
      newProjectSheet;
};
