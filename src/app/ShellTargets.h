#pragma once

#include "core/Port.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QUrl;
struct SceneHallItem;

// What links, notification clicks and ingestion open in the areas that answer them: one port
// per answering area, bound by that area's wiring. Each null object is what an unbound area
// means: nothing opens, and a question gets the neutral answer named beside it.

// A document anchor of a mention: "thread" or "block" with its value.
struct ShellDocAnchor {
  QString name;
  QString value;
  friend bool operator==(const ShellDocAnchor&, const ShellDocAnchor&) = default;
};

// Personas: the page route of a tab, opening a matter (from a link or a notification) and
// opening the page at a route.
class ShellPersonas {
 public:
  virtual ~ShellPersonas() = default;
  virtual std::optional<QString> routeForTab(const std::optional<QString>& tab) = 0;
  virtual void openMatter(const QString& matterId, bool fromNotification) = 0;
  virtual void openPage(const QString& route) = 0;
};

// The route comes from the built-in table of the twelve tabs.
class NoShellPersonas : public ShellPersonas {
 public:
  std::optional<QString> routeForTab(const std::optional<QString>& tab) override;
  void openMatter(const QString&, bool) override {}
  void openPage(const QString&) override {}
};

// Presentations: the office centre's flow and a server deck task.
class ShellPresentations {
 public:
  virtual ~ShellPresentations() = default;
  virtual void start(const QString& text, const std::optional<QString>& style) = 0;
  virtual void startOnServer(const QString& text, const std::optional<QString>& style,
                             const std::optional<QString>& outlineRef) = 0;
};

class NoShellPresentations : public ShellPresentations {
 public:
  void start(const QString&, const std::optional<QString>&) override {}
  void startOnServer(const QString&, const std::optional<QString>&,
                     const std::optional<QString>&) override {}
};

// The slide-deck page: its export (it writes a new file at the path it is given, never over
// one or through a link) and its script.
class ShellDeck {
 public:
  using ExportCompletion = std::function<void(bool ok, const QString& message)>;
  virtual ~ShellDeck() = default;
  virtual void exportTo(bool pdf, const QString& path, ExportCompletion done) = 0;
  virtual void runScript(const QString& script) = 0;
};

// No page: an export fails with "预览未就绪".
class NoShellDeck : public ShellDeck {
 public:
  void exportTo(bool pdf, const QString& path, ExportCompletion done) override;
  void runScript(const QString&) override {}
};

// Data-analysis centre: the chat's next question.
class ShellDataAnalysis {
 public:
  virtual ~ShellDataAnalysis() = default;
  virtual void setDraft(const QString& text) = 0;
};

class NoShellDataAnalysis : public ShellDataAnalysis {
 public:
  void setDraft(const QString&) override {}
};

// Cloud documents: the document's window, at an anchor.
class ShellCloudDocs {
 public:
  virtual ~ShellCloudDocs() = default;
  virtual void open(const QString& docId, const std::optional<ShellDocAnchor>& anchor) = 0;
};

class NoShellCloudDocs : public ShellCloudDocs {
 public:
  void open(const QString&, const std::optional<ShellDocAnchor>&) override {}
};

// Report panels: approving a browser pairing, and the report's own window (one per report id).
class ShellReportPanels {
 public:
  virtual ~ShellReportPanels() = default;
  virtual void approvePairing(const QString& code) = 0;
  virtual void openReportWindow(const QUrl& report) = 0;
};

class NoShellReportPanels : public ShellReportPanels {
 public:
  void approvePairing(const QString&) override {}
  void openReportWindow(const QUrl&) override {}
};

// Scene hall: a skill card as the chat's forced skill, with its example text.
class ShellSceneHall {
 public:
  virtual ~ShellSceneHall() = default;
  virtual void bringIntoChat(const SceneHallItem& card) = 0;
};

class NoShellSceneHall : public ShellSceneHall {
 public:
  void bringIntoChat(const SceneHallItem&) override {}
};

// Asset library: the page path of a link's items, and the list's kind filter (then a reload).
class ShellAssetLibrary {
 public:
  virtual ~ShellAssetLibrary() = default;
  virtual QString webPath(const QList<QPair<QString, QString>>& items) = 0;
  virtual void selectKind(const QString& kind) = 0;
};

// The path keeps the category, the folder and inbox=1.
class NoShellAssetLibrary : public ShellAssetLibrary {
 public:
  QString webPath(const QList<QPair<QString, QString>>& items) override;
  void selectKind(const QString&) override {}
};

// Embedded web host: the path the projects site last asked for, and showing a persona path
// there.
class ShellProjectsSite {
 public:
  virtual ~ShellProjectsSite() = default;
  virtual std::optional<QString> requestedPath() = 0;
  virtual void openPersonaPath(const QString& path) = 0;
};

class NoShellProjectsSite : public ShellProjectsSite {
 public:
  std::optional<QString> requestedPath() override { return std::nullopt; }
  void openPersonaPath(const QString&) override {}
};

// Side panel: whether the file's tab is the foreground owner's active one.
class ShellSidePanel {
 public:
  virtual ~ShellSidePanel() = default;
  virtual bool isActiveFileTab(const QString& path) = 0;
};

class NoShellSidePanel : public ShellSidePanel {
 public:
  bool isActiveFileTab(const QString&) override { return false; }
};

// The sidebar's lists: the starting instructions file of a new project's folder, and the
// first expert's id of the tenant's list.
class ShellSidebarLists {
 public:
  virtual ~ShellSidebarLists() = default;
  virtual void seedProjectInstructions(const QString& folder) = 0;
  virtual std::optional<QString> firstExpertId() = 0;
};

class NoShellSidebarLists : public ShellSidebarLists {
 public:
  void seedProjectInstructions(const QString&) override {}
  std::optional<QString> firstExpertId() override { return std::nullopt; }
};

struct ShellTargets {
  using DocAnchor = ShellDocAnchor;
  using ExportCompletion = ShellDeck::ExportCompletion;

  Port<ShellPersonas, NoShellPersonas> personas{"shell.personas"};
  Port<ShellPresentations, NoShellPresentations> presentations{"shell.presentations"};
  Port<ShellDeck, NoShellDeck> deck{"shell.deck"};
  Port<ShellDataAnalysis, NoShellDataAnalysis> dataAnalysis{"shell.dataAnalysis"};
  Port<ShellCloudDocs, NoShellCloudDocs> cloudDocs{"shell.cloudDocs"};
  Port<ShellReportPanels, NoShellReportPanels> reportPanels{"shell.reportPanels"};
  Port<ShellSceneHall, NoShellSceneHall> sceneHall{"shell.sceneHall"};
  Port<ShellAssetLibrary, NoShellAssetLibrary> assetLibrary{"shell.assetLibrary"};
  Port<ShellProjectsSite, NoShellProjectsSite> projectsSite{"shell.projectsSite"};
  Port<ShellSidePanel, NoShellSidePanel> sidePanel{"shell.sidePanel"};
  Port<ShellSidebarLists, NoShellSidebarLists> sidebarLists{"shell.sidebarLists"};
};
