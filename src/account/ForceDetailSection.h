#pragma once

#include "state/ApiCallRecord.h"

#include <QList>
#include <QWidget>

class ForceDetailRow;
class QVBoxLayout;
class ThemeManager;
class UsageLabel;
class UsagePanel;
class UsageTextButton;

// The consumption detail of the today view: the billed calls, one row each, collapsed to
// the first eight until the user expands the list.
class ForceDetailSection : public QWidget {
  Q_OBJECT

 public:
  static constexpr int collapsedRowCount = 8;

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
  UsageTextButton* toggleButton() const;

 private:
  void rebuildRows();

  ThemeManager& theme_;
  QList<ApiCallRecord> calls_;
  bool expanded_ = false;
  UsageLabel* count_;
  UsageLabel* emptyText_;
  UsagePanel* rowsPanel_;
  QVBoxLayout* rowsLayout_;
  QList<ForceDetailRow*> rows_;
  UsageTextButton* toggle_;
};
