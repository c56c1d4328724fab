#pragma once

#include <QLabel>

class QColor;

// The small pieces the knowledge views share: the system's text sizes, labels in a colour,
// symbols as labels, and a label cut to a number of lines.
namespace KnowledgeViewKit {

// The desktop's text styles at the sizes the knowledge views use.
QFont bodyFont(QFont::Weight weight = QFont::Normal);
QFont calloutFont(QFont::Weight weight = QFont::Normal);
QFont subheadlineFont();
QFont footnoteFont();

void setTextColour(QWidget* label, const QColor& colour);
// A label showing the symbol `size` points square.
QLabel* symbolLabel(const QString& symbol, qreal size, const QColor& colour, QWidget* parent);
void setSymbol(QLabel* label, const QString& symbol, qreal size, const QColor& colour);

}  // namespace KnowledgeViewKit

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
