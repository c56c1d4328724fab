#pragma once

#include "ui/EasedValue.h"
#include "ui/HoverFade.h"

#include "api/Tenant.h"

#include <QWidget>

class SystemAppearance;
class ThemeManager;

// One team of the tenant picker: a building tile, the name and "团队代码 <code>", and a check
// mark when chosen. Chosen: accent fill at 6 % and an accent border; under the pointer: a
// faint grey fill. A change of choice eases over 0.12 s (at once under reduced motion). The
// colours are the current theme's, read at each paint.
class TenantPickerRow : public QWidget {
  Q_OBJECT

 public:
  // Without `appearance`, the desktop's answer on reduced motion.
  TenantPickerRow(const Tenant& tenant, const ThemeManager& themes, QWidget* parent = nullptr,
                  const SystemAppearance* appearance = nullptr);

  const Tenant& tenant() const { return tenant_; }
  void setChosen(bool chosen);
  bool isChosen() const { return chosen_; }
  bool isHovering() const { return hover_->isHovering(); }
  // How far the row is drawn as chosen, 0 to 1, and whether it is still easing there.
  qreal chosenLevel() const { return chosenLevel_->value(); }
  bool isEasing() const { return chosenLevel_->isEasing(); }

  QSize sizeHint() const override;

 Q_SIGNALS:
  void pressed();
  void hoverChanged(bool hovering);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Tenant tenant_;
  const ThemeManager& themes_;
  bool chosen_ = false;
  HoverFade* hover_ = nullptr;
  EasedValue* chosenLevel_;
};
