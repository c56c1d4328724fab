#pragma once

#include "ui/KitText.h"

#include <QLabel>

// A wrapping label that shows at most `maxLines` lines of its text (0: all), the last one cut
// with an ellipsis.
class LineLimitedLabel : public QLabel {
  Q_OBJECT

 public:
  explicit LineLimitedLabel(int maxLines, QWidget* parent = nullptr);
  void setFullText(const QString& text);
  const QString& fullText() const { return full_; }
  void setMaxLines(int lines);
  int maxLines() const { return maxLines_; }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString shownText(int width) const;
  void refresh();

  QString full_;
  int maxLines_;
};
