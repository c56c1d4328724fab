#pragma once

#include <QAbstractButton>

#include <optional>

class HoverFade;
class ThemeManager;

// One navigation row: an icon, a label and an optional red count badge; a click anywhere on
// it runs its action (clicked()). The full form spans the column; the compact form is an
// icon tile of the rail with the label as tooltip.
class CapabilityRow : public QAbstractButton {
  Q_OBJECT

 public:
  CapabilityRow(QString icon, const QString& label, bool isActive, std::optional<qint64> badgeCount,
                bool compact, ThemeManager& theme, QWidget* parent = nullptr);

  QString icon() const { return icon_; }
  bool isActive() const { return isActive_; }
  bool isCompact() const { return compact_; }
  std::optional<qint64> badgeCount() const { return badgeCount_; }
  // The badge as drawn; none when hidden.
  std::optional<QString> badgeText() const;
  bool isHovering() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString icon_;
  bool isActive_;
  std::optional<qint64> badgeCount_;
  bool compact_;
  ThemeManager& theme_;
  HoverFade* hover_;
};
