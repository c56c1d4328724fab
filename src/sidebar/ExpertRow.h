#pragma once

#include "sidebar/SidebarItemRow.h"
#include "workspace/experts/Expert.h"

class ThemeManager;

// One expert of a list of experts: its symbol, its name with a shield for highly sensitive
// experts, a one-line description, and under the pointer a button that starts a session with
// it. A click opens the expert (opened()); both actions are the list's.
class ExpertRow : public SidebarItemRow {
  Q_OBJECT

 public:
  ExpertRow(const Expert& expert, bool isActive, ThemeManager& theme, QWidget* parent = nullptr);

  const Expert& expert() const { return expert_; }
  bool showsShield() const { return expert_.isHighlySensitive(); }
  // The second line, or none.
  std::optional<QString> descriptionLine() const;
  // Where the shield sits after the name; empty when the expert has none.
  QRectF shieldRect() const;
  // The name as drawn at the present width: the shield and the hover button keep their room
  // and the name is cut at its end, the whole name then leading its tooltip.
  QString shownName() const;

  QSize sizeHint() const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QFont nameFont() const;
  // The width the name is drawn in, left of the shield and the hover button.
  qreal nameWidth() const;
  Expert expert_;
};
