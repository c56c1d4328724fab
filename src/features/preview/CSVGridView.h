#pragma once

#include <QList>
#include <QScrollArea>
#include <QStringList>

class QLabel;
class ThemeManager;

// Comma- or tab-separated text as a grid: the header row emphasised, data rows numbered, at
// most the header and 500 rows drawn, with a notice under the grid when the file has more.
// Every cell takes its own text's one-line width between 84 and 260 points.
class CSVGridView : public QWidget {
  Q_OBJECT

 public:
  CSVGridView(ThemeManager& theme, QWidget* parent = nullptr);

  void setRaw(const QString& raw);
  int shownRows() const { return int(rows_.size()); }
  // The notice under the grid, empty when every row is drawn.
  QString notice() const;
  QWidget* table() const { return table_; }

 private:
  void applyTheme();

  ThemeManager& theme_;
  QList<QStringList> rows_;
  int total_ = 0;
  QScrollArea* scroll_;
  QWidget* table_;
  QLabel* empty_;
  QLabel* notice_;
};
