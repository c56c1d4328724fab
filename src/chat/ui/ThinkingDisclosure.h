#pragma once

#include <QString>
#include <QWidget>

class AIBlockText;
class QLabel;
class SymbolGlyph;
struct ChatRowContext;

// One thinking text of an opened activity track: a header ("思考中…" while it is being
// written, "思考过程" afterwards) that opens and closes it and, while open, the text, still
// revealing while it is the newest block of a live track. It
// folds by itself when a newer block follows it during the turn, unless the track is kept
// open or has ended.
class ThinkingDisclosure : public QWidget {
  Q_OBJECT

 public:
  ThinkingDisclosure(const QString& text, bool isActive, bool keepExpanded, bool trackEnded,
                     bool expanded, const ChatRowContext& context, QWidget* parent = nullptr);

  void setInputs(const QString& text, bool isActive, bool keepExpanded, bool trackEnded);
  void toggle();
  bool expanded() const { return expanded_; }
  QString title() const;

 private:
  void refresh();

  QString text_;
  bool isActive_;
  bool keepExpanded_;
  bool trackEnded_;
  bool expanded_;
  const ChatRowContext& context_;
  QWidget* header_;
  QLabel* title_;
  SymbolGlyph* chevron_;
  AIBlockText* body_;
};
