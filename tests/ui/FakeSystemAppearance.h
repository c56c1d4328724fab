#pragma once

#include "platform/SystemAppearance.h"

// The desktop's preferences as a test sets them. Every set announces a change, also when the
// value stays the same, as a desktop may.
class FakeSystemAppearance : public SystemAppearance {
 public:
  explicit FakeSystemAppearance(bool prefersDark = false, bool reduceMotion = false)
      : prefersDark_(prefersDark), reduceMotion_(reduceMotion) {}

  bool prefersDark() const override { return prefersDark_; }
  bool reduceMotion() const override { return reduceMotion_; }
  QString windowButtonLayout() const override { return buttonLayout_; }

  void setPrefersDark(bool prefersDark) {
    prefersDark_ = prefersDark;
    Q_EMIT changed();
  }
  void setReduceMotion(bool reduceMotion) {
    reduceMotion_ = reduceMotion;
    Q_EMIT changed();
  }
  void setWindowButtonLayout(const QString& layout) {
    buttonLayout_ = layout;
    Q_EMIT changed();
  }

 private:
  bool prefersDark_;
  bool reduceMotion_;
  QString buttonLayout_;
};
