#pragma once

#include "platform/SharedInstance.h"
#include "web/host/H5PanelWebView.h"
#include "web/sidepanel/SidePanelWebViewPool.h"

#include <QCoreApplication>
#include <QObject>

// What the H5 web views and the side panel's pool stand on for the run, its pool installed as
// the pool's shared(). Made by the feature services before the services its environment reaches
// go; the pool's pages go first. The wiring fills the environment once (`wired`).
class H5PanelParts : public QObject {
 public:
  H5PanelParts() : pool(env) {
    SharedInstance<SidePanelWebViewPool>::install(pool, "SidePanelWebViewPool");
    // The pages go at quit, before the web engine's profile does.
    connect(qApp, &QCoreApplication::aboutToQuit, &pool, [this] {
      pool.unloadAll();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    });
  }
  ~H5PanelParts() override {
    SharedInstance<SidePanelWebViewPool>::uninstall(pool);
    pool.unloadAll();
  }

  H5PanelEnvironment env;
  SidePanelWebViewPool pool;
  bool wired = false;
};
