#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class QUrl;
struct SceneHallItem;

// What links, notification clicks and ingestion open in areas that are not built yet
// (personas, presentations and decks, the data-analysis centre, cloud documents, report
// panels, the scene hall, the mascot). Each is wired in src/app when
// its area lands; an empty one does nothing (a question answers the neutral value named
// beside it), and tests put recorders in their place.
struct ShellTargets {
  // A document anchor of a mention: "thread" or "block" with its value.
  struct DocAnchor {
    QString name;
    QString value;
    friend bool operator==(const DocAnchor&, const DocAnchor&) = default;
  };
  using ExportCompletion = std::function<void(bool ok, const QString& message)>;

  // Personas: the page route of a tab (none: the built-in table of the twelve tabs), opening
  // a matter (from a link or a notification) and opening the page at a route.
  std::function<std::optional<QString>(const std::optional<QString>& tab)> personaRouteForTab;
  std::function<void(const QString& matterId, bool fromNotification)> openPersonaMatter;
  std::function<void(const QString& route)> openPersonaPage;
  // Presentations: the office centre's flow, a server deck task, and the slide-deck page's
  // export (the page missing: a failure "预览未就绪"; it writes a new file at the path it is
  // given, never over one or through a link) and script.
  std::function<void(const QString& text, const std::optional<QString>& style)> startPresentation;
  std::function<void(const QString& text, const std::optional<QString>& style,
                     const std::optional<QString>& outlineRef)>
      startServerPresentation;
  std::function<void(bool pdf, const QString& path, ExportCompletion)> exportDeck;
  std::function<void(const QString& script)> runDeckScript;
  // Data-analysis centre: the chat's next question.
  std::function<void(const QString& text)> setDataAnalysisDraft;
  // Cloud documents: the document's window, at an anchor.
  std::function<void(const QString& docId, const std::optional<DocAnchor>& anchor)> openCloudDoc;
  // Report panels: approves a browser pairing.
  std::function<void(const QString& code)> approveReportPairing;
  // Report panels: the report's own window (one per report id).
  std::function<void(const QUrl& report)> openReportWindow;
  // Scene hall: a skill card as the chat's forced skill, with its example text.
  std::function<void(const SceneHallItem& card)> bringSkillIntoChat;
  // Asset library: the page path of a link's items (none: category, folder and inbox=1).
  std::function<std::optional<QString>(const QList<QPair<QString, QString>>& items)>
      assetLibraryWebPath;
  // Embedded web host: the path the projects site last asked for (none: none), and showing a
  // persona path there.
  std::function<std::optional<QString>()> projectsSiteRequestedPath;
  std::function<void(const QString& path)> openProjectsPersonaPath;
  // Side panel: whether the file's tab is the foreground owner's active one (none: false).
  std::function<bool(const QString& path)> isActiveFileTab;
  // Projects: the starting instructions file of a new project's folder.
  std::function<void(const QString& folder)> seedProjectInstructions;
  // Experts: the first expert's id of the tenant's list (none: none).
  std::function<std::optional<QString>()> firstExpertId;
  // Asset library: the list's kind filter, then a reload.
  std::function<void(const QString& kind)> selectAssetKind;
  // Mascot: stopping its animation when the floating window is switched off.
  std::function<void()> stopMascot;
};
