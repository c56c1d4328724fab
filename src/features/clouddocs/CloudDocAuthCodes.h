#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

class ConfigManager;
class QNetworkAccessManager;
class ServerlessAPIClient;

// Why one auth code could not be had, with the code and text the document page is told.
struct CloudDocAuthError {
  enum class Kind { http, network, notLoggedIn, noTenant, badPayload };
  Kind kind = Kind::network;
  int status = 0;   // http
  QString message;  // http: the service's msg; network: the reason

  QString bridgeCode() const;
  QString bridgeMessage() const;

  friend bool operator==(const CloudDocAuthError&, const CloudDocAuthError&) = default;
};

// The auth code, or why there is none.
using CloudDocAuthResult = std::variant<QString, CloudDocAuthError>;

// One-time auth codes by which a cloud-document page signs its user in: one service request per
// page request, never stored or reused. Main thread; the completion always runs later, once.
class CloudDocAuthCodes {
 public:
  using Completion = std::function<void(const CloudDocAuthResult&)>;
  static constexpr int requestTimeoutMs = 15'000;

  CloudDocAuthCodes(const ServerlessAPIClient& client, const ConfigManager& config,
                    QNetworkAccessManager& network);

  void fetch(Completion completion) const;

  // A reply: `status` -1 for no HTTP reply, `transportError` the failure's text when the
  // request never got one.
  static CloudDocAuthResult interpretReply(int status, const QByteArray& body,
                                           const std::optional<QString>& transportError);
  // 16 to 128 characters of ASCII letters, digits, "-" and "_".
  static bool isWellFormedCode(const QString& code);

 private:
  const ServerlessAPIClient& client_;
  const ConfigManager& config_;
  QNetworkAccessManager& network_;
};
