#pragma once

#include "core/Port.h"
#include "state/H5PreviewInfo.h"
#include "web/panels/H5DraftRequest.h"
#include "web/panels/H5PanelPlacement.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
struct PanelHosts;

// The agent's "open_h5_panel": a page of the company's own report or application sites opened
// in a panel (the session's report tab, or its H5 panel with the side-panel container off).
// A draft the agent prepared is stored first in the business platform's JSON storage, and the
// page opens with its id; without a platform token the page opens at once and again, with the
// draft, once the business menu holds one.
namespace H5PanelActions {

inline constexpr char kDraftStoragePath[] = "/kzq-group/cop/storage/json-store";
inline constexpr std::chrono::seconds kDraftStorageTimeout{10};

// Stores the request's draft with the token, then places its page.
using SaveDraftAndPlace = std::function<void(const QString& token, const H5DraftRequest&)>;

// The chat, as the action reads the session a request without one is for.
class Chat {
 public:
  virtual ~Chat() = default;
  virtual std::optional<QString> currentSessionId() = 0;
};
class NoChat : public Chat {
 public:
  std::optional<QString> currentSessionId() override { return std::nullopt; }
};

// Container off: the main window's preview panel, which shows the page.
class Preview {
 public:
  virtual ~Preview() = default;
  virtual void showPreview(const H5PreviewInfo& page) = 0;
};
class NoPreview : public Preview {
 public:
  void showPreview(const H5PreviewInfo&) override {}
};

// Container off: the sessions, whose H5 panel the page becomes in the tenant's cache, persisted.
class Sessions {
 public:
  virtual ~Sessions() = default;
  virtual void rememberPanel(const QString& sessionId, const H5PreviewInfo& page) = 0;
};
class NoSessions : public Sessions {
 public:
  void rememberPanel(const QString&, const H5PreviewInfo&) override {}
};

// The action's neighbours above the web, made with the side panel's services and bound by the
// wiring. Unbound: no current session, no preview shown, nothing remembered.
struct Neighbours {
  Port<Chat, NoChat> chat{"h5PanelActions.chat"};
  Port<Preview, NoPreview> preview{"h5PanelActions.preview"};
  Port<Sessions, NoSessions> sessions{"h5PanelActions.sessions"};
};

// What the action reads of its surroundings: `apiBase`, `hosts` and `draftStorageBase` on the
// calling thread, the functions below them on the main thread.
struct Environment {
  // The side-panel container switch, fixed for the run.
  bool containerEnabled = true;
  std::function<QString()> apiBase;
  std::function<const PanelHosts&()> hosts;
  // The JSON storage service's base address; empty: drafts are not stored.
  QString draftStorageBase;

  // Where the draft requests go out.
  std::function<QNetworkAccessManager*()> network;
  // Read on the main thread; an environment given none has its own, unbound.
  std::shared_ptr<Neighbours> neighbours = std::make_shared<Neighbours>();
  // The business menu's platform token.
  std::function<std::optional<QString>()> platformToken;
  // Container on: opens or updates the session's report tab (the requested session, else the
  // current one) and tells where it went.
  std::function<H5PanelPlacement(const H5PreviewInfo&, const std::optional<QString>& sessionId)>
      openReportTab;
  // The business menu runs `then` once it holds a platform token.
  std::function<void(const H5DraftRequest&, SaveDraftAndPlace then)> saveDraftWhenTokenReady;

  // How long a caller off the main thread waits for it.
  std::chrono::milliseconds mainThreadDeadline{10000};
};

// "open_h5_panel". Any thread; off the main thread the draft is stored on the calling thread.
// The reply does not wait for an ordinary page's placement.
QJsonObject openH5Panel(const QJsonObject& payload, const Environment& environment);

// The refusal of an address outside the own origins.
QJsonObject refusal();

// The address to open: `url` with "draftId=" and the stored draft's id, or unchanged when
// either part of the draft is missing or it was not stored. Off the main thread (on it, nothing
// is stored): the request goes out on the main thread and the caller waits for its answer.
QString saveH5Draft(const QString& token, const H5DraftRequest& request,
                    const Environment& environment);
// The same on the main thread, answering `done` there.
void saveH5Draft(const QString& token, const H5DraftRequest& request,
                 const Environment& environment, std::function<void(const QString& url)> done);

// Stores the draft and then places the page with the final address and the token. Main
// thread; returns at once.
void saveDraftAndPlace(const QString& token, const H5DraftRequest& request,
                       const Environment& environment);

// Main thread only. The logged form also writes where the page went.
H5PanelPlacement placeH5Panel(const H5PreviewInfo& panel, const std::optional<QString>& sessionId,
                              const Environment& environment);
H5PanelPlacement placeH5PanelLogged(const H5PreviewInfo& panel,
                                    const std::optional<QString>& sessionId,
                                    const Environment& environment);

}  // namespace H5PanelActions
