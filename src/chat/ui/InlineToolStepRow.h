#pragma once

#include "chat/engine/ThinkingStep.h"

#include <QString>
#include <QWidget>

class ElidedLabel;
class LiveDot;
class QLabel;
class QVBoxLayout;
class ShimmerText;
class SymbolGlyph;
struct ChatRowContext;

// One tool call of an opened activity track: a header line (status, chevron, title, duration
// or estimate), a grey result gist under a completed step, and on demand the labelled
// parameters, the gist and a raw-data panel. It reads the step only; what the user opened is
// its own view state.
class InlineToolStepRow : public QWidget {
  Q_OBJECT

 public:
  InlineToolStepRow(const ThinkingStep& step, const ChatRowContext& context,
                    QWidget* parent = nullptr);

  void setStep(const ThinkingStep& step);
  const ThinkingStep& step() const { return step_; }

  // A tap on the header: opens or closes the details when there is something to show; closing
  // also closes the raw panel.
  void toggleExpanded();
  void toggleRaw();
  bool expanded() const { return expanded_; }
  bool showRaw() const { return showRaw_; }

  // What the row shows now, for its owner and tests.
  QString titleText() const;
  QString timeText() const;
  bool showsChevron() const;
  bool showsSummaryLine() const;
  QString statusSymbol() const;  // "live", "checkmark" or "exclamationmark.triangle.fill"

 private:
  void refresh();
  void rebuildBody();

  ThinkingStep step_;
  const ChatRowContext& context_;
  bool expanded_ = false;
  bool showRaw_ = false;

  QWidget* header_;
  LiveDot* liveDot_;
  SymbolGlyph* statusGlyph_;
  SymbolGlyph* chevron_;
  ShimmerText* shimmer_;
  ElidedLabel* title_;
  QLabel* time_;
  QWidget* body_ = nullptr;
  QVBoxLayout* layout_;
};
