#pragma once

#include <QList>
#include <QWidget>

#include <memory>

class QTextLayout;

// The plain text of a reply that is still streaming, wrapped at the widget's width. Each line of
// the text is laid out once and kept: text that grows at its end lays out only its last line
// again, so a chunk costs the same however long the reply already is.
class TravelStreamingText : public QWidget {
  Q_OBJECT

 public:
  explicit TravelStreamingText(QWidget* parent = nullptr);
  ~TravelStreamingText() override;

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setTextColor(const QColor& color);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  struct Paragraph {
    std::shared_ptr<QTextLayout> layout;
    qreal height = 0;
  };
  // Lays out the paragraphs from `first` on at `width`.
  void layOut(qsizetype first, int width) const;
  qreal totalHeight() const;

  QString text_;
  QColor color_;
  mutable QList<Paragraph> paragraphs_;
  mutable int laidWidth_ = -1;
};
