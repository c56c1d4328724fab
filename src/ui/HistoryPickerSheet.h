#pragma once

#include "ui/DesignHistoryItem.h"
#include "ui/KitSheet.h"

#include <QList>

#include <functional>

class DesignHistorySource;
class QFrame;
class QGridLayout;
class QNetworkAccessManager;
class QScrollArea;
class QStackedWidget;
class QWidget;
class ThumbnailCache;
class HistoryPickerCell;

// The modal sheet in which the user picks an earlier generated image: a grid of the image
// results of the design history. Choosing one passes its full result address to `onSelect`
// and closes the sheet. It keeps no copy of the history and shows no error of its own: an
// empty or failed load shows the empty state. Main thread.
class HistoryPickerSheet : public KitSheet {
  Q_OBJECT

 public:
  using SelectAction = std::function<void(const QString& outputUrl)>;

  static constexpr int sheetWidth = 580;
  static constexpr int sheetHeight = 520;
  static constexpr int minimumColumnWidth = 160;
  static constexpr int gridSpacing = 8;
  static constexpr int gridPadding = 16;

  HistoryPickerSheet(DesignHistorySource& service, SelectAction onSelect, ThumbnailCache& cache,
                     QNetworkAccessManager& session, QWidget* parent = nullptr);

  // The items the grid shows: the history less its video and audio results, in order.
  static QList<DesignHistoryItem> imageItems(const QList<DesignHistoryItem>& history);
  // How many columns of at least minimumColumnWidth fit a grid `width` wide.
  static int columnCount(int width);

  bool isShowingEmptyState() const;
  QList<HistoryPickerCell*> cells() const { return cells_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void placeCells();
  void applyTheme();

  DesignHistorySource& service_;
  SelectAction onSelect_;
  ThumbnailCache& cache_;
  QNetworkAccessManager& session_;
  QFrame* divider_;
  QStackedWidget* body_;
  QWidget* emptyState_;
  QScrollArea* scrollArea_;
  QWidget* grid_;
  QGridLayout* gridLayout_;
  QList<HistoryPickerCell*> cells_;
  int placedColumns_ = 0;
  bool shownOnce_ = false;
};
