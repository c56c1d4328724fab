#pragma once

#include <QSplitter>

#include <functional>

// The two-column frame of every skill centre segment: a master column the user can drag
// between 220 and 320 px (260 at first) and a detail column that takes the rest.
class MasterDetailLayout : public QSplitter {
  Q_OBJECT

 public:
  static constexpr int masterMinWidth = 220;
  static constexpr int masterIdealWidth = 260;
  static constexpr int masterMaxWidth = 320;

  using Builder = std::function<QWidget*()>;

  MasterDetailLayout(const Builder& master, const Builder& detail, QWidget* parent = nullptr);

  QWidget* master() const { return widget(0); }
  QWidget* detail() const { return widget(1); }
  // Puts a new detail column in place of the current one, which is deleted.
  void replaceDetail(QWidget* detail);
};
