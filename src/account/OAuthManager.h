#pragma once

#include "account/PKCEPair.h"
#include "api/Outcome.h"
#include "core/OAuthData.h"
#include "core/ObservableField.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class OAuthCallbackServer;
class QNetworkAccessManager;
class ServerlessAPIClient;
class ServiceEndpoint;
class SettingsStore;
struct ServiceResponse;

// The Feishu authorisation in the browser, with PKCE (S256) and a callback listener on the
// loopback interface: (1) ask the service for the tenant's Feishu application, (2) make the
// proof key and the state, (3) listen for the callback and open the authorisation page in the
// browser, (4) exchange the code, the verifier and the machine's identity on the service for
// the device token.
//
// One flow at a time: starting another abandons the one running (its completion is never
// called). A flow ends, and its completion runs once, with the credentials or an error: when
// the lookup fails, when the listener cannot take its port, when no callback comes within
// browserWaitLimit, or when the exchange is answered. Main thread; completions run there.
class OAuthManager : public QObject {
  Q_OBJECT
  // From the start of a flow until it ends.
  VELTO_OBSERVABLE(bool, isAuthorizing, setIsAuthorizing, false)
  // The text of the last failure that the service, the lookup or the listener reported;
  // cleared at each start.
  VELTO_OBSERVABLE(std::optional<QString>, authError, setAuthError, std::nullopt)

 public:
  using Completion = std::function<void(const Outcome<OAuthData>&)>;
  // Opens an address in the user's default browser; the outcome is not awaited.
  using BrowserOpener = std::function<void(const QUrl&)>;
  // Runs the step once the delay has passed, on the main thread.
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;

  static constexpr std::chrono::minutes browserWaitLimit{10};
  static constexpr std::chrono::seconds exchangeTimeout{15};
  static inline const QString authorizePath = QStringLiteral("/open-apis/authen/v1/authorize");
  static inline const QString scope = QStringLiteral("contact:user.base:readonly offline_access");

  struct Options {
    // The callback listener's port; 0 takes a free one (tests).
    quint16 callbackPort = 33888;
    // Without one, the wait for the browser ends on a timer of the main thread.
    DelayScheduler scheduler;
  };

  // `client` looks the tenant's application up; the exchange is posted to `endpoint`'s
  // "?action=device_oauth_authorize" through `exchangeSession` (direct, no proxy) with only
  // its own headers. `settings` keeps the stored fingerprint; `openPlatformBaseURL` is the
  // host of Feishu's authorisation page.
  OAuthManager(ServerlessAPIClient& client, ServiceEndpoint& endpoint,
               QNetworkAccessManager& exchangeSession, SettingsStore& settings,
               QString openPlatformBaseURL, BrowserOpener openBrowser, Options options,
               QObject* parent = nullptr);
  ~OAuthManager() override;

  // The app's manager, made by the app at start-up; fails loudly where the app made none.
  static OAuthManager& shared();

  // Starts a flow for `tenantCode`. A code that is empty once blanks and tabs (any Unicode
  // space separator) are trimmed fails at once with "请先输入企业代码" and changes nothing
  // else; otherwise the code goes to the service as given.
  void startAuthorization(const QString& tenantCode, Completion completion);

  // "http://localhost:<port>/oauth/callback" for the listener's port.
  static QString redirectURI(quint16 port);

 private:
  struct Flow {
    quint64 id = 0;
    QString tenantCode;
    Completion completion;
    PKCEPair pkce;
    QString redirectURI;
    bool exchanging = false;
  };

  // Steps 2 and 3, once the lookup gave the application.
  void openAuthorizePage(const QString& appId);
  // Step 4, with a code from the listener.
  void exchangeCode(const QString& code);
  void handleAuthorizeResponse(const ServiceResponse& response);
  void endWaitForBrowser();
  // Stops the listener, clears isAuthorizing and hands `outcome` to the flow's completion.
  void finish(const Outcome<OAuthData>& outcome);
  // Whether flow `id` is still the one running.
  bool isCurrent(quint64 id) const { return flow_ && flow_->id == id; }

  ServerlessAPIClient& client_;
  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& exchangeSession_;
  SettingsStore& settings_;
  const QString openPlatformBaseURL_;
  const BrowserOpener openBrowser_;
  const DelayScheduler scheduler_;
  std::unique_ptr<OAuthCallbackServer> callbackServer_;
  quint64 nextFlowId_ = 0;
  std::optional<Flow> flow_;
};
