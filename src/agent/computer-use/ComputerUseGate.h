#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class ComputerUseGrants;
class ComputerUseLock;
class DesktopApplications;
struct DesktopApplication;
struct DesktopWindow;

// What every action that drives the desktop passes first: the lock for the calling session,
// held for the whole action (one action of this process at a time), and the grant of the
// application it acts on: the window under the pointer's target, the window in front for
// keys and the clipboard, the application itself for a launch. While an action holds the
// gate the indicator shows that the agent is operating.
class ComputerUseGate {
 public:
  // `operating` is told, on the action's thread, when an action starts and ends.
  ComputerUseGate(ComputerUseLock& lock, ComputerUseGrants& grants,
                  DesktopApplications& applications, std::function<void(bool)> operating = {});

  // Held computer use; given back when it goes.
  class Hold {
   public:
    ~Hold();
    // The grant passed and input begins: the indicator shows until the hold goes.
    void operate();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    friend class ComputerUseGate;
    Hold(ComputerUseGate& gate, QString session, std::unique_lock<std::timed_mutex> turn);
    ComputerUseGate& gate_;
    QString session_;
    std::unique_lock<std::timed_mutex> turn_;
    bool operating_ = false;
  };

  // The session an action names ("session_id"), "anonymous" without one.
  static QString sessionOf(const QString& sessionArgument);

  // Takes computer use for `session`; none and the refusal reply when another holds it.
  std::unique_ptr<Hold> enter(const QString& session, QByteArray* refusal);

  // The refusal reply when the application of this window is not granted; none when it is.
  std::optional<QByteArray> refuseWindow(const std::optional<DesktopWindow>& window) const;
  std::optional<QByteArray> refuseApplication(const DesktopApplication& app) const;
  // The name the user knows the window's application by.
  QString applicationName(const std::optional<DesktopWindow>& window) const;

 private:
  std::optional<QByteArray> refuse(const QString& name, const QString& id) const;

  ComputerUseLock& lock_;
  ComputerUseGrants& grants_;
  DesktopApplications& applications_;
  std::function<void(bool)> operating_;
  // One action drives the desktop at a time; another waits its turn for a moment.
  std::timed_mutex turn_;
};
