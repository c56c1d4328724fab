#pragma once

#include <QWidget>

class DesignService;
class QLabel;
class ThemeManager;

// The design centre: its site's page, and above it, in the app's own chrome, the notice that
// the followed design task passed its deadline unfinished, with 重试 that follows it again. The
// page itself cannot say so: it only lists the records the service answers.
class DesignCentreView : public QWidget {
  Q_OBJECT

 public:
  DesignCentreView(DesignService& design, QWidget* site, ThemeManager& theme,
                   QWidget* parent = nullptr);

  // The notice strip, shown while the task is stalled.
  QWidget* stallNotice() const { return stallRow_; }
  QString stallText() const;

 private:
  void refresh();

  DesignService& design_;
  QWidget* stallRow_;
  QLabel* stallLabel_;
};
