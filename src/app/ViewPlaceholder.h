#pragma once

#include <QWidget>

// Stands in the main window for a view whose area is not built yet: named after that view
// (its object name) with the name centred, so the layout around it can be seen and tested.
// `detail` says what the view would show (a site page's path) where the name does not.
class ViewPlaceholder : public QWidget {
  Q_OBJECT

 public:
  ViewPlaceholder(const QString& viewName, const QString& detail = {}, QWidget* parent = nullptr);

  QString detail() const { return detail_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString detail_;
};
