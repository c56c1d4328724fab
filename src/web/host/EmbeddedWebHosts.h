#pragma once

#include "web/host/EmbeddedWebHost.h"

#include <QList>
#include <QObject>
#include <QPointer>

class AppState;
class SettingsStore;
class EmbeddedWebScreens;

// The process's hosts: the design, projects, library and settings hosts (made on first use)
// and the document chats' hosts (held weakly), with the pushes that go to all of them and the
// prewarm of the projects and design sites after start-up.
class EmbeddedWebHosts : public QObject {
  Q_OBJECT

 public:
  struct Bases {
    EmbeddedWebSite::BaseURL design, projects, library;
  };
  static constexpr int kPrewarmDelayMs = 3000;

  // Whether each site is on screen is the neighbours' `screens` question.
  EmbeddedWebHosts(EmbeddedWebEnvironment environment, Bases bases, QObject* parent = nullptr);

  EmbeddedWebHost& design();
  EmbeddedWebHost& projects();
  EmbeddedWebHost& library();
  EmbeddedWebHost& settings();
  // A document chat's host; it leaves the registry when freed.
  void registerHost(EmbeddedWebHost* host);
  // A new host of the product's web chat for one document chat, registered; the caller owns it.
  EmbeddedWebHost* makeDocumentChat(EmbeddedWebSite::BaseURL base);
  // The four shared hosts (made now if needed), then the live registered ones.
  QList<EmbeddedWebHost*> allHosts();

  // Tenant switch and sign-out: each host first forgets what its pages left with the app (the
  // web chat's folders and dictation, the peeked skill draft), then tells its pages.
  void pushTenantChanged(const QString& tenantCode);
  void pushAuthRevoke();

  // "embed_prewarm" is off only when it holds the boolean false.
  static bool prewarmEnabled(const SettingsStore& settings);
  // After 3 seconds: signed in, the gates open → the projects and design hosts load.
  void runPrewarm(const SettingsStore& settings, const AppState& state);

 private:
  using SiteOf = EmbeddedWebSite (*)(EmbeddedWebSite::BaseURL, EmbeddedWebSite::OnScreen);
  // The host in `slot`, made at its first use: the site `site` builds from `base`, on screen
  // while the main window's `onScreen` says so.
  EmbeddedWebHost& make(std::unique_ptr<EmbeddedWebHost>& slot, SiteOf site,
                        const EmbeddedWebSite::BaseURL& base,
                        bool (EmbeddedWebScreens::*onScreen)());

  EmbeddedWebEnvironment env_;
  Bases bases_;
  std::unique_ptr<EmbeddedWebHost> design_, projects_, library_, settings_;
  QList<QPointer<EmbeddedWebHost>> registry_;
};
