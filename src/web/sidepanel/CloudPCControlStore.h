#pragma once

#include "state/BubbleColor.h"
#include "web/host/PanelOwner.h"
#include "web/host/SidePanelChat.h"
#include "web/sidepanel/CloudPCControl.h"

#include <QHash>
#include <QJsonObject>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QUrl;
class ServiceEndpoint;

// The app's cloud-PC control: asks the service to hand a tab's cloud PC to the user or back
// to the AI (one request per tab at a time), follows the service's controller and notices a
// shut-down cloud PC by polling, and after a hand-back tells the tab's session to go on.
// Nothing is kept across runs. Main thread; replies are applied there.
class CloudPCControlStore : public CloudPCControl {
  Q_OBJECT

 public:
  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    std::function<void(const QString& message, BubbleColor color, double seconds)> showBubble;
    std::shared_ptr<SidePanelChat> chat = std::make_shared<NoSidePanelChat>();
    // Who is signed in, and for which tenant; a reply to another identity is dropped.
    std::function<QString()> identity{};
  };

  static constexpr char controlPath[] = "/api/native/cloud_pc/control";
  static constexpr char statePath[] = "/api/native/cloud_pc/state";
  static constexpr char viewPathPrefix[] = "/api/native/cloud_pc/v/";
  static constexpr std::chrono::seconds requestTimeout{10};
  static const QString& handbackText();

  // A finished request as the store reads it.
  struct Reply {
    int status = -1;                  // -1 without an HTTP reply
    std::optional<QJsonObject> body;  // when the body is a JSON object
    std::optional<QString> failure;   // the kind of a transport failure ("TimeoutError")
  };
  // What a state reply says: the cloud PC stopped, who controls it, or no usable answer.
  struct NotRunning {};
  struct NoAnswer {
    QString reason;
  };
  using StateReply = std::variant<NotRunning, Controller, NoAnswer>;

  explicit CloudPCControlStore(Environment environment, QObject* parent = nullptr);

  static QString rawValue(Controller controller);
  static std::optional<Controller> controllerNamed(const QJsonValue& raw);
  static StateReply parseStateReply(const Reply& reply);

  // The view token of a cloud-PC view page of the API server; none for any other address.
  std::optional<QString> viewToken(const QString& address) const;
  // Applies a state reply for the tab; true exactly when it found the cloud PC newly stopped.
  bool applyState(const QString& tabId, const QString& viewToken, const StateReply& reply);

  std::optional<Controller> controller(const QString& tabId) const override;
  bool inFlight(const QString& tabId) const override { return inFlight_.contains(tabId); }
  bool isEnlarged(const QString& tabId) const override { return enlarged_.contains(tabId); }
  bool isClosed(const SidePanelTab& tab) const override;
  void setEnlarged(bool enlarged, const QString& tabId) override;
  void requestControl(bool toUser, const SidePanelTab& tab, const PanelOwner& owner,
                      std::function<void()> reconnect) override;
  void pollState(const SidePanelTab& tab, std::function<void(bool closed)> done) override;

 private:
  struct Switch {
    QString tabId;
    Controller wanted;
    PanelOwner owner;
    std::function<void()> reconnect;
  };
  void post(const QUrl& url, const QJsonObject& body, std::function<void(const Reply&)> done);
  void finishSwitch(const Switch& request, const Reply& reply);
  void handBack(const PanelOwner& owner);
  void toast(const QString& message, BubbleColor color);
  QString identity() const { return env_.identity ? env_.identity() : QString(); }

  Environment env_;
  QHash<QString, Controller> controller_;
  QSet<QString> inFlight_;
  QSet<QString> closed_;  // view tokens
  QSet<QString> enlarged_;
};
