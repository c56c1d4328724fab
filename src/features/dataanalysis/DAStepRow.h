#pragma once

#include "features/dataanalysis/DAStep.h"

#include <QWidget>

class KitSymbolButton;
class QLabel;
struct DataAnalysisColors;

// One analysis step under an answer: an icon and title by the step's name, coloured by how it
// went, its detail text (folded and unfolded by the chevron) and its summary, over a divider.
// It only displays; a row keeps its fold state while the model keeps the step's id.
class DAStepRow : public QWidget {
  Q_OBJECT

 public:
  enum class Tone { red, green, orange, yellow, secondary };

  explicit DAStepRow(const DAStep& step, QWidget* parent = nullptr);

  // The same step with new values (its id unchanged): redrawn, the fold state kept.
  void setStep(const DAStep& step);
  const DAStep& step() const { return step_; }
  bool isExpanded() const { return isExpanded_; }
  void toggle();

  bool hasFoldButton() const;
  KitSymbolButton* foldButton() const { return fold_; }
  QString shownTitle() const;
  QString shownIcon() const { return stepIcon(step_.name); }
  Tone shownTone() const { return stepTone(step_.status, step_.name); }
  bool detailShown() const;

  static QString stepIcon(const QString& name);
  static QString stepTitle(const QString& name);
  static Tone stepTone(const QString& status, const QString& name);
  static QColor toneColour(Tone tone, const DataAnalysisColors& colours);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  DAStep step_;
  bool isExpanded_ = true;
  QLabel* icon_;
  QLabel* title_;
  KitSymbolButton* fold_;
  QLabel* detail_;
  QLabel* summary_;
};
