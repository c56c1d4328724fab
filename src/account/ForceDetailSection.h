#pragma once

#include "state/ApiCallRecord.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class ForceDetailRow;
class KitButton;
class QAbstractAnimation;
class QVBoxLayout;
class ThemeManager;
class UsageLabel;
class UsagePanel;

// The consumption detail of the today view: the billed calls, one row each, collapsed to
// the first eight until the user expands the list.
class ForceDetailSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int collapsedRowCount = 8;
  // Expanding or collapsing eases the list to its new height over this time.
  static constexpr int listAnimationMSecs = 150;

  explicit ForceDetailSection(ThemeManager& theme, QWidget* parent = nullptr);

  void setCalls(const QList<ApiCallRecord>& calls);
  bool isExpanded() const { return expanded_; }
  void setExpanded(bool expanded);

  // The rows shown now, in order.
  QList<ForceDetailRow*> rows() const { return rows_; }
  // "近 30 天 · N 条", empty while the list is empty.
  QString countText() const;
  bool showsEmptyText() const;
  // The expand or collapse button, or null while it is not shown.
  KitButton* toggleButton() const;
  // The list's ease to its new height while it runs, else null.
  QAbstractAnimation* listTransition() const;

 private:
  void rebuildRows();
  // Eases the list from `from` points high to the height of its rows.
  void easeList(int from);

  ThemeManager& theme_;
  QList<ApiCallRecord> calls_;
  bool expanded_ = false;
  UsageLabel* count_;
  UsageLabel* emptyText_;
  UsagePanel* rowsPanel_;
  QVBoxLayout* rowsLayout_;
  QList<ForceDetailRow*> rows_;
  KitButton* toggle_;
  QPointer<QAbstractAnimation> listTransition_;
};
