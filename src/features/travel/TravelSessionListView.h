#pragma once

#include <QWidget>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
class ThemeManager;
class TravelService;
class TravelSessionRow;
class TravelSessionStore;

// The history column of the travel page: "历史记录" over the store's sessions, newest first, the
// open one marked; a click reopens a session through the service, the row's menu deletes it.
// Without sessions it says that conversations are saved when they end.
class TravelSessionListView : public QWidget {
  Q_OBJECT

 public:
  TravelSessionListView(TravelSessionStore& store, TravelService& service, ThemeManager& theme,
                        QWidget* parent = nullptr);

  QList<TravelSessionRow*> rows() const;
  bool showsEmptyState() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  TravelSessionStore& store_;
  TravelService& service_;
  ThemeManager& theme_;
  QStackedLayout* stack_ = nullptr;
  QWidget* empty_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
};
