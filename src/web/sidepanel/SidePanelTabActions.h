#pragma once

#include "core/Port.h"
#include "web/host/SidePanelKind.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class SidePanelStore;
struct PanelHosts;

// The agent's side of the side panel: opening and closing a session's tabs on request. It
// checks what the agent sends and the page's origin, then works only through the store.
// Every outcome, a refusal too, is a reply with a machine-readable reason.
namespace SidePanelProtocol {

enum class Reason {
  untrustedOrigin,
  noSidePanel,
  tabLimit,
  unsupportedKind,
  invalidPayload,
  tabNotFound,
  tabNotWeb,
  originIsolation,
  // The tab's editor kept it open (the user cancelled, or it is still asking).
  closeDeclined,
  // The main thread did not take the work in time.
  mainThreadBusy,
};
QString rawValue(Reason reason);
std::optional<Reason> reasonFromRawValue(const QString& raw);

struct OpenTabRequest {
  QString key;
  SidePanelKind kind = SidePanelKind::web;
  QString url;
  QString title;
  bool activate = true;
  std::optional<QString> sessionId;

  friend bool operator==(const OpenTabRequest&, const OpenTabRequest&) = default;
};

// A parsed request, or the reason it was refused.
struct ParsedOpenTab {
  std::optional<OpenTabRequest> request;
  Reason reason = Reason::invalidPayload;
};

// The chat, as the tab actions read the session a request without one is for.
class TabActionChat {
 public:
  virtual ~TabActionChat() = default;
  virtual std::optional<QString> currentSessionId() = 0;
};

// No chat: no current session, so a request naming none is refused.
class NoTabActionChat : public TabActionChat {
 public:
  std::optional<QString> currentSessionId() override { return std::nullopt; }
};

// The tab actions' neighbours above the web, made with the side panel's services and bound by
// the wiring.
struct TabActionNeighbours {
  Port<TabActionChat, NoTabActionChat> chat{"sidePanelTabActions.chat"};
};

// What the tab actions read of their surroundings: `apiBase` and `hosts` are read on the
// calling thread, the rest on the main thread.
struct TabActionEnvironment {
  // The store; none once it is gone (the actions then answer that there is no side panel).
  std::function<SidePanelStore*()> store;
  // The container flag, fixed for the run.
  bool containerEnabled = true;
  std::function<QString()> apiBase;
  std::function<const PanelHosts&()> hosts;
  // Read on the main thread; an environment given none has its own, unbound.
  std::shared_ptr<TabActionNeighbours> neighbours = std::make_shared<TabActionNeighbours>();
  // The business platform's token; own report pages carry it.
  std::function<std::optional<QString>()> platformToken;
  // How long a caller off the main thread waits for it.
  std::chrono::milliseconds mainThreadDeadline{30000};
};

ParsedOpenTab parseOpenTabRequest(const QJsonObject& payload, const QString& apiBase,
                                  const PanelHosts& hosts);

// "open_panel_tab" or "close_panel_tab"; any other name gets the unknown-action reply. Any
// thread: the store work runs on the main thread, and the reply is complete on return.
QJsonObject handleAction(const QString& action, const QJsonObject& payload,
                         const TabActionEnvironment& environment);
QJsonObject openPanelTab(const QJsonObject& payload, const TabActionEnvironment& environment);
QJsonObject closePanelTab(const QJsonObject& payload, const TabActionEnvironment& environment);

// Compact JSON; `{"ok":false}` should it not serialise.
QByteArray encodeReply(const QJsonObject& reply);

}  // namespace SidePanelProtocol
