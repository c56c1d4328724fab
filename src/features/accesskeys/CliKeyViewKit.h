#pragma once

#include "features/accesskeys/CliKeyRecords.h"
#include "ui/KitText.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QWidget>

class QBoxLayout;
class QLabel;
class ThemeManager;
struct SystemColors;
struct Theme;

// The small pieces the access-key views are drawn from besides the kit's text: tinted rounded
// boxes, warning lines and the risk colours of scopes.
namespace CliKeyViewKit {

// The scope's accent: the theme's primary for safe ones, orange, red and purple for the rest.
QColor riskColor(CliKeyScope::Risk risk, const Theme& theme, const SystemColors& system);
const SystemColors& systemColors(const ThemeManager& theme);

// A row of a warning symbol and wrapping text, top-aligned.
QWidget* warningLine(const QString& message, const QColor& symbolColor, const QColor& textColor,
                     qreal size, QWidget* parent);

}  // namespace CliKeyViewKit

// A rounded rectangle (or capsule) filled and optionally outlined, behind its children.
class CliTintBox : public QWidget {
  Q_OBJECT

 public:
  explicit CliTintBox(QWidget* parent = nullptr) : QWidget(parent) {}
  void setLook(const QColor& fill, const QColor& stroke, qreal radius, bool capsule = false);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  QColor stroke_;
  qreal radius_ = 6;
  bool capsule_ = false;
};

// One scope as a toggle: a check box beside its texts, the whole rounded box one button. The
// check row shows the title with its tag chip over the detail; the grid cell the tag chip over
// the detail (three lines at most).
class CliScopeToggle : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Form { checkRow, gridCell };
  CliScopeToggle(Form form, const CliKeyScope& scope, const std::optional<QString>& tag, bool on,
                 const QColor& risk, const Theme& theme, QWidget* parent = nullptr);

  const CliKeyScope& scope() const { return scope_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  CliKeyScope scope_;
  bool on_;
  QColor risk_;
  QColor text_;
};
