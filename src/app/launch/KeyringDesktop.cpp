#include "app/launch/KeyringDesktop.h"

#include <QtGlobal>

KeyringDesktop::KeyringDesktop() {
  const QByteArray wanted = qgetenv(variable);
  if (wanted.isEmpty()) return;
  if (qEnvironmentVariableIsSet(desktopVariable)) own_ = qgetenv(desktopVariable);
  qputenv(desktopVariable, wanted);
  lent_ = true;
}

void KeyringDesktop::giveBack() {
  if (!lent_) return;
  lent_ = false;
  if (own_)
    qputenv(desktopVariable, *own_);
  else
    qunsetenv(desktopVariable);
}
