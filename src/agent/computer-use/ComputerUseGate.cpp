#include "agent/computer-use/ComputerUseGate.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/ComputerUseLock.h"
#include "agent/computer-use/DesktopApplications.h"
#include "agent/server/ActionReply.h"
#include "agent/server/NativeActionLimits.h"
#include "platform/DesktopControl.h"

ComputerUseGate::ComputerUseGate(ComputerUseLock& lock, ComputerUseGrants& grants,
                                 DesktopApplications& applications,
                                 std::function<void(bool)> operating)
    : lock_(lock), grants_(grants), applications_(applications), operating_(std::move(operating)) {}

ComputerUseGate::Hold::Hold(ComputerUseGate& gate, QString session,
                            std::unique_lock<std::timed_mutex> turn)
    : gate_(gate), session_(std::move(session)), turn_(std::move(turn)) {}

ComputerUseGate::Hold::~Hold() {
  gate_.lock_.release(session_);
  if (operating_ && gate_.operating_) gate_.operating_(false);
}

void ComputerUseGate::Hold::operate() {
  if (operating_) return;
  operating_ = true;
  if (gate_.operating_) gate_.operating_(true);
}

QString ComputerUseGate::sessionOf(const QString& sessionArgument) {
  const QString session = sessionArgument.trimmed();
  return session.isEmpty() ? QStringLiteral("anonymous") : session;
}

std::unique_ptr<ComputerUseGate::Hold> ComputerUseGate::enter(const QString& session,
                                                              QByteArray* refusal) {
  std::unique_lock turn(turn_, std::defer_lock);
  if (!turn.try_lock_for(NativeActionLimits::computerUseTurnWait) || !lock_.acquire(session)) {
    const std::optional<QString> holder = lock_.holderDescription();
    *refusal = ActionReply::error(QStringLiteral("computer-use locked by ") +
                                  holder.value_or(QStringLiteral("unknown session")));
    return nullptr;
  }
  return std::unique_ptr<Hold>(new Hold(*this, session, std::move(turn)));
}

QString ComputerUseGate::applicationName(const std::optional<DesktopWindow>& window) const {
  if (!window) return {};
  if (const std::optional<DesktopApplication> app = applications_.forWindow(*window))
    return app->name;
  return window->className;
}

std::optional<QByteArray> ComputerUseGate::refuseWindow(
    const std::optional<DesktopWindow>& window) const {
  if (!window) return refuse({}, {});
  if (const std::optional<DesktopApplication> app = applications_.forWindow(*window))
    return refuseApplication(*app);
  return refuse(window->className, window->instanceName);
}

std::optional<QByteArray> ComputerUseGate::refuseApplication(const DesktopApplication& app) const {
  return refuse(app.name, app.id);
}

std::optional<QByteArray> ComputerUseGate::refuse(const QString& name, const QString& id) const {
  if (grants_.isGranted(name, id)) return std::nullopt;
  return ActionReply::failure(
      QStringLiteral("app '") + name +
          QStringLiteral("' not authorized for computer-use. Open Velto Preferences > Computer "
                         "Use to grant access."),
      {{QStringLiteral("reason"), QStringLiteral("app_not_authorized")}});
}
