#pragma once

#include "sidebar/SidebarEnvironment.h"

#include <QImage>
#include <QWidget>

// The active plan's badge beside the tenant name: its image fitted into 23 × 13 points, with
// the package name (and its end date) as tooltip. Nothing shows while it loads or after a
// failure; a failure is logged once per address in a run.
class PlanBadge : public QWidget {
  Q_OBJECT

 public:
  PlanBadge(SidebarEnvironment environment, QWidget* parent = nullptr);

  bool showsImage() const { return !image_.isNull(); }
  // Whether the failure of `address` was logged in this run (and is not logged again).
  static bool failureLogged(const QString& address);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void reload();

  SidebarEnvironment env_;
  QImage image_;
  QString address_;
};
