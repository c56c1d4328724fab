#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

// The browser extension bridge, as the chat engine's browser tool calls and chat requests reach
// it. The bridge binds itself at start-up; until it does, no extension is connected.
class BrowserBridge {
 public:
  // Why a browser operation did not run.
  struct Error {
    enum class Kind { remote, notConnected, notBound, boundToOtherSession };
    Kind kind = Kind::notConnected;
    QString code;     // for `remote`: the extension's code ("bridge_timeout" when it was silent)
    QString message;  // for `remote`: the extension's message
  };
  using Result = std::variant<QJsonObject, Error>;
  using Completion = std::function<void(const Result& result)>;

  virtual ~BrowserBridge() = default;

  // Runs `action` with `params` in the browser bound to `sessionId`. A browser bound to
  // another session refuses with `boundToOtherSession`: one session's agent never drives a
  // page that another session's user connected. `completion` runs exactly once, on any thread.
  virtual void perform(const QString& action, const QJsonObject& params, const QString& sessionId,
                       Completion completion) = 0;
  // The browser headers of a chat request of the session, in order.
  virtual QList<std::pair<QByteArray, QByteArray>> sessionBrowserHeaders(
      const std::optional<QString>& sessionId) const = 0;
};

class NullBrowserBridge final : public BrowserBridge {
 public:
  void perform(const QString& action, const QJsonObject& params, const QString& sessionId,
               Completion completion) override;
  QList<std::pair<QByteArray, QByteArray>> sessionBrowserHeaders(
      const std::optional<QString>&) const override {
    return {};
  }
};
