#pragma once

#include "core/MainThreadCheck.h"

#include <QObject>

// Declares one observable field of a QObject in its class body: a Qt property with a getter
// `name()`, a setter that stores the value and emits `name##Changed()` only when it differs,
// the signal itself and the member `name##_` with its initial value. moc expands the macro,
// so the property and the signal are as real as hand-written ones and views bind to them.
// Views observe the fields on the main thread, so only the main thread sets them.
// Types with a comma in them go through an alias first.
#define VELTO_OBSERVABLE(Type, name, setter, initial) \
  VELTO_OBSERVABLE_THEN(Type, name, setter, initial, static_cast<void>(0))

// The same, with a statement that runs after every set, whether or not the value changed.
#define VELTO_OBSERVABLE_THEN(Type, name, setter, initial, afterSet) \
  Q_PROPERTY(Type name READ name WRITE setter NOTIFY name##Changed)  \
                                                                     \
 public:                                                             \
  const Type& name() const {                                         \
    return name##_;                                                  \
  }                                                                  \
  void setter(const Type& value) {                                   \
    VELTO_EXPECT_MAIN_THREAD();                                      \
    if (!(name##_ == value)) {                                       \
      name##_ = value;                                               \
      Q_EMIT name##Changed();                                        \
    }                                                                \
    afterSet;                                                        \
  }                                                                  \
  Q_SIGNAL void name##Changed();                                     \
                                                                     \
 private:                                                            \
  Type name##_ = initial;

// An observable field that only its owner writes: views read and observe it as above, but the
// setter is private to the class (and its friends), so a write from anywhere else does not
// compile, and the property has no WRITE, so setProperty() by name is refused at run time.
#define VELTO_OBSERVABLE_OWNED(Type, name, setter, initial) \
  Q_PROPERTY(Type name READ name NOTIFY name##Changed)      \
                                                            \
 public:                                                    \
  const Type& name() const {                                \
    return name##_;                                         \
  }                                                         \
  Q_SIGNAL void name##Changed();                            \
                                                            \
 private:                                                   \
  void setter(const Type& value) {                          \
    VELTO_EXPECT_MAIN_THREAD();                             \
    if (!(name##_ == value)) {                              \
      name##_ = value;                                      \
      Q_EMIT name##Changed();                               \
    }                                                       \
  }                                                         \
  Type name##_ = initial;
