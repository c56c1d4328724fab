#pragma once

#include "sidebar/SidebarEnvironment.h"

#include <QAbstractButton>
#include <QImage>

// The signed-in user's avatar in a circle: the cached thumbnail, else the image at the user's
// avatar address, else the accent-tinted initial ("?" without a name). A click toggles the
// user menu (clicked()).
class AccountAvatar : public QAbstractButton {
  Q_OBJECT

 public:
  AccountAvatar(SidebarEnvironment environment, int size, QWidget* parent = nullptr);

  // The initial drawn on the placeholder.
  QString initial() const;
  bool showsImage() const { return !image_.isNull(); }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void reload();

  SidebarEnvironment env_;
  int size_;
  QImage image_;
  QString loadingURL_;
};
