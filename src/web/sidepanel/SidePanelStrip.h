#pragma once

#include <QAbstractButton>
#include <QRectF>

class ThemeManager;

// The collapsed side panel: a narrow full-height button with the panel symbol, the number of
// the owner's tabs and, while the agent works on one of them, an accent dot. A click shows the
// panel again.
class SidePanelStrip : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SidePanelStrip(ThemeManager& theme, QWidget* parent = nullptr);

  void setTabs(qsizetype count, bool aiOperating);
  qsizetype tabCount() const { return count_; }
  bool showsOperatingDot() const { return aiOperating_; }
  // Room kept free above the symbol (where the main window's buttons sit over the strip).
  void setTopInset(int inset);
  // Where the panel symbol is drawn.
  QRectF symbolRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ThemeManager& theme_;
  qsizetype count_ = 0;
  bool aiOperating_ = false;
  int topInset_ = 0;
};
