#pragma once

#include "ui/ChromeColumnBackground.h"

#include <QList>
#include <QPointer>

class PatternCenterViewModel;
class QAbstractButton;
class QScrollArea;
class QVBoxLayout;
class SpinnerView;
class ThemeManager;

// The pattern page's first column: the title "款式", a spinner while the list loads, and the
// designs grouped under their headings, each heading with the count of its designs. Pressing a
// design selects it, also when it is the selected one (which empties its form).
class PatternDesignColumn : public ChromeColumnBackground {
  Q_OBJECT

 public:
  static constexpr int width = 200;

  PatternDesignColumn(PatternCenterViewModel& model, ThemeManager& theme,
                      QWidget* parent = nullptr);

  QList<QAbstractButton*> rows() const { return rows_; }
  SpinnerView* spinner() const { return spinner_; }
  QScrollArea* scrollArea() const { return scroll_; }
  // The heading pinned over the list, or empty while no section has scrolled under the top.
  QString pinnedHeading() const;

 private:
  void rebuild();
  QWidget* makeHeader(const QString& heading, int count, QWidget* parent);
  void updatePinnedHeader();
  void markSelection();
  void applyTheme();

  PatternCenterViewModel& model_;
  ThemeManager& theme_;
  SpinnerView* spinner_;
  QWidget* list_;
  QVBoxLayout* listLayout_;
  QList<QAbstractButton*> rows_;
  QScrollArea* scroll_;
  QList<QWidget*> headers_;
  // The copy of the top section's header laid over the list while that section scrolls.
  QPointer<QWidget> pinned_;
};
