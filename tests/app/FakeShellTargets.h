#pragma once

#include "api/SceneHallItem.h"
#include "app/ShellTargets.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Recorders in the shell's target ports, one per call, named like the calls. `bindTo` binds
// each port whose calls a test set; the others keep what the wiring bound, and a call the test
// left unset in a port it took goes on to what the port held before.
struct FakeShellTargets : ShellPersonas,
                          ShellPresentations,
                          ShellDeck,
                          ShellDataAnalysis,
                          ShellCloudDocs,
                          ShellReportPanels,
                          ShellSceneHall,
                          ShellAssetLibrary {
  std::function<void(const QString& route)> openPersonaPage;
  std::function<void(const QString& matterId, bool fromNotification)> openPersonaMatter;
  std::function<void(const QString& text, const std::optional<QString>& style)> startPresentation;
  std::function<void(const QString& text, const std::optional<QString>& style,
                     const std::optional<QString>& outlineRef)>
      startServerPresentation;
  std::function<void(bool pdf, const QString& path, ExportCompletion done)> exportDeck;
  std::function<void(const QString& script)> runDeckScript;
  std::function<void(const QString& text)> setDataAnalysisDraft;
  std::function<void(const QString& docId, const std::optional<ShellDocAnchor>& anchor)>
      openCloudDoc;
  std::function<void(const QString& code)> approveReportPairing;
  std::function<void(const SceneHallItem& card)> bringSkillIntoChat;
  std::function<void(const QString& kind)> selectAssetKind;

  static void bindTo(const std::shared_ptr<FakeShellTargets>& fake, ShellTargets& targets) {
    const auto take = [&fake](auto& port, auto& before, bool set) {
      before = port.share();
      if (set) port.bind(fake);
    };
    take(targets.personas, fake->personasBefore, fake->openPersonaPage || fake->openPersonaMatter);
    take(targets.presentations, fake->presentationsBefore,
         fake->startPresentation || fake->startServerPresentation);
    take(targets.deck, fake->deckBefore, fake->exportDeck || fake->runDeckScript);
    take(targets.dataAnalysis, fake->dataAnalysisBefore, bool(fake->setDataAnalysisDraft));
    take(targets.cloudDocs, fake->cloudDocsBefore, bool(fake->openCloudDoc));
    take(targets.reportPanels, fake->reportPanelsBefore, bool(fake->approveReportPairing));
    take(targets.sceneHall, fake->sceneHallBefore, bool(fake->bringSkillIntoChat));
    take(targets.assetLibrary, fake->assetLibraryBefore, bool(fake->selectAssetKind));
  }

  std::shared_ptr<ShellPersonas> personasBefore;
  std::shared_ptr<ShellPresentations> presentationsBefore;
  std::shared_ptr<ShellDeck> deckBefore;
  std::shared_ptr<ShellDataAnalysis> dataAnalysisBefore;
  std::shared_ptr<ShellCloudDocs> cloudDocsBefore;
  std::shared_ptr<ShellReportPanels> reportPanelsBefore;
  std::shared_ptr<ShellSceneHall> sceneHallBefore;
  std::shared_ptr<ShellAssetLibrary> assetLibraryBefore;

  std::optional<QString> routeForTab(const std::optional<QString>& tab) override {
    return personasBefore->routeForTab(tab);
  }
  void openMatter(const QString& matterId, bool fromNotification) override {
    openPersonaMatter ? openPersonaMatter(matterId, fromNotification)
                      : personasBefore->openMatter(matterId, fromNotification);
  }
  void openPage(const QString& route) override {
    openPersonaPage ? openPersonaPage(route) : personasBefore->openPage(route);
  }
  void start(const QString& text, const std::optional<QString>& style) override {
    startPresentation ? startPresentation(text, style) : presentationsBefore->start(text, style);
  }
  void startOnServer(const QString& text, const std::optional<QString>& style,
                     const std::optional<QString>& outlineRef) override {
    startServerPresentation ? startServerPresentation(text, style, outlineRef)
                            : presentationsBefore->startOnServer(text, style, outlineRef);
  }
  void exportTo(bool pdf, const QString& path, ExportCompletion done) override {
    exportDeck ? exportDeck(pdf, path, std::move(done))
               : deckBefore->exportTo(pdf, path, std::move(done));
  }
  void runScript(const QString& script) override {
    runDeckScript ? runDeckScript(script) : deckBefore->runScript(script);
  }
  void setDraft(const QString& text) override {
    setDataAnalysisDraft ? setDataAnalysisDraft(text) : dataAnalysisBefore->setDraft(text);
  }
  void open(const QString& docId, const std::optional<ShellDocAnchor>& anchor) override {
    openCloudDoc ? openCloudDoc(docId, anchor) : cloudDocsBefore->open(docId, anchor);
  }
  void approvePairing(const QString& code) override {
    approveReportPairing ? approveReportPairing(code) : reportPanelsBefore->approvePairing(code);
  }
  void openReportWindow(const QUrl& report) override {
    reportPanelsBefore->openReportWindow(report);
  }
  void bringIntoChat(const SceneHallItem& card) override {
    bringSkillIntoChat ? bringSkillIntoChat(card) : sceneHallBefore->bringIntoChat(card);
  }
  QString webPath(const QList<QPair<QString, QString>>& items) override {
    return assetLibraryBefore->webPath(items);
  }
  void selectKind(const QString& kind) override {
    selectAssetKind ? selectAssetKind(kind) : assetLibraryBefore->selectKind(kind);
  }
};
