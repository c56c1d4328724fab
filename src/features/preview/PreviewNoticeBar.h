#pragma once

#include <QWidget>

class KitSymbolButton;
class QLabel;
class ThemeManager;

// The strip over a preview that says what is left out: a symbol, the notice and, where the file
// was cut, a button that opens the whole file; tinted with the theme's primary colour.
class PreviewNoticeBar : public QWidget {
  Q_OBJECT

 public:
  PreviewNoticeBar(ThemeManager& theme, QWidget* parent = nullptr);

  void present(const QString& symbol, const QString& text, bool offersWholeFile);
  QString text() const;
  QWidget* openFullButton() const;

 Q_SIGNALS:
  void openFullFile();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyTheme();

  ThemeManager& theme_;
  QString symbolName_;
  QLabel* symbol_;
  QLabel* text_;
  KitSymbolButton* full_;
};
