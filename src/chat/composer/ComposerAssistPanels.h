#pragma once

#include <QWidget>

class ComposerInputAssist;
class ComposerModel;
class QAbstractButton;
class QFrame;
class QHBoxLayout;
class QLabel;
class ThemeManager;

// The input assist's two panels above the input box: the recognised and missing fields of the
// service's answer (a missing field's chip appends its label to the input), and the undo pill
// of a replaced input ("已优化" for an optimised text, "已填入原提问" for a text put back over
// what was typed). Each shows only while its state is set.
class ComposerAssistPanels : public QWidget {
  Q_OBJECT

 public:
  ComposerAssistPanels(ComposerInputAssist& assist, ComposerModel& composer, ThemeManager& theme,
                       QWidget* parent = nullptr);

  QFrame* fieldsPanel() const { return fields_; }
  QLabel* fieldsTitle() const { return fieldsTitle_; }
  QLabel* recognised() const { return recognised_; }
  QList<QAbstractButton*> missingChips() const;
  QFrame* undoPill() const { return pill_; }
  QLabel* pillTitle() const { return pillTitle_; }
  QAbstractButton* undoButton() const { return undo_; }
  QAbstractButton* pillCloseButton() const { return pillClose_; }

 private:
  void refresh();
  void restyle();

  ComposerInputAssist& assist_;
  ComposerModel& composer_;
  ThemeManager& theme_;
  QFrame* fields_ = nullptr;
  QLabel* fieldsIcon_ = nullptr;
  QLabel* fieldsTitle_ = nullptr;
  QLabel* recognised_ = nullptr;
  QWidget* missingRow_ = nullptr;
  QHBoxLayout* missingLayout_ = nullptr;
  QFrame* pill_ = nullptr;
  QLabel* pillIcon_ = nullptr;
  QLabel* pillTitle_ = nullptr;
  QAbstractButton* undo_ = nullptr;
  QAbstractButton* pillClose_ = nullptr;
  QAbstractButton* fieldsClose_ = nullptr;
};
