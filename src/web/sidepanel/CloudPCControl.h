#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct PanelOwner;
struct SidePanelTab;

// Who controls each cloud PC shown in a side-panel tab, which control requests are under way,
// which cloud PCs are shut down and which tabs the user enlarged. CloudPCControlStore
// implements it against the service; the side panel only reads it and asks it. Main thread.
class CloudPCControl : public QObject {
  Q_OBJECT

 public:
  enum class Controller { ai, user };

  using QObject::QObject;

  // The controller the store holds for the tab; none when it holds nothing (the AI then).
  virtual std::optional<Controller> controller(const QString& tabId) const = 0;
  virtual bool inFlight(const QString& tabId) const = 0;
  virtual bool isEnlarged(const QString& tabId) const = 0;
  // Whether the cloud PC behind the tab's view address is known to be shut down; false for an
  // address without a view token.
  virtual bool isClosed(const SidePanelTab& tab) const = 0;
  virtual void setEnlarged(bool enlarged, const QString& tabId) = 0;
  // Asks the service to hand the cloud PC to the user (or back to the AI); `reconnect` reloads
  // the tab's view page once the switch succeeded.
  virtual void requestControl(bool toUser, const SidePanelTab& tab, const PanelOwner& owner,
                              std::function<void()> reconnect) = 0;
  // Asks the service whether the cloud PC still runs; `done` gets true only when this poll
  // found it newly shut down. The store takes the service's controller on the way.
  virtual void pollState(const SidePanelTab& tab, std::function<void(bool closed)> done) = 0;

 Q_SIGNALS:
  // Any of the above changed.
  void changed();
};
