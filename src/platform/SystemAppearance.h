#pragma once

#include <QObject>
#include <QString>

// The desktop's appearance preferences, as far as the desktop tells them. Where nothing
// answers, the desktop counts as light with full motion.
class SystemAppearance : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // The desktop's own source (the freedesktop settings portal), made on first use.
  static SystemAppearance& shared();

  virtual bool prefersDark() const = 0;
  virtual bool reduceMotion() const = 0;
  // The window manager's title-bar button layout in GNOME's form
  // ("appmenu:minimize,maximize,close"); empty where the desktop does not say.
  virtual QString windowButtonLayout() const { return {}; }

 Q_SIGNALS:
  // A preference changed.
  void changed();
};
