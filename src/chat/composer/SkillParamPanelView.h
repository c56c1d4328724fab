#pragma once

#include "api/SceneParam.h"
#include "api/SceneSlot.h"

#include <QStringList>
#include <QWidget>

class QLabel;
class QScrollArea;
class SkillParamForm;
class ThemeManager;

// The forced skill's parameter form above the composer: a card naming the skill with its fold
// and cancel buttons, the skill's image slots (or its one material image), its parameters laid
// out in rows of cells (a label row over the control that the parameter's kind selects) and one
// orange line of what is still missing. It keeps no state: everything is the form's, and it
// redraws when the form changes. Hidden while no skill with a form is forced. Main thread.
class SkillParamPanelView : public QWidget {
  Q_OBJECT

 public:
  SkillParamPanelView(SkillParamForm& form, ThemeManager& theme, QWidget* parent = nullptr);

  // The chat column's measured height; the scrolling form is at most half of it (140 to 360).
  void setColumnHeight(int height);
  int maxBodyHeight() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // After a quiet write: the missing line follows, and the form is redrawn only when what it
  // shows (visible parameters, clear buttons) changed.
  void afterQuietWrite();
  QStringList shapeSignature() const;
  QWidget* buildHeader();
  QWidget* buildBody();
  QWidget* buildSlotRow(const SceneSlot& slot);
  QWidget* buildMaterialRow();
  QWidget* buildGroup(const QList<SceneParam>& row, int width);
  QWidget* buildCell(const SceneParam& param);
  QWidget* buildLabelRow(const SceneParam& param);
  QWidget* buildControl(const SceneParam& param);
  QWidget* buildTextField(const SceneParam& param, bool fallback);
  QWidget* buildEnumChips(const SceneParam& param);
  QWidget* buildMenu(const SceneParam& param, const QList<SceneParam::Option>& options);
  QWidget* buildDynamicStatus();
  QWidget* buildMultiFlow(const SceneParam& param);
  QWidget* buildFileRow(const SceneParam& param);
  QWidget* buildDatePickers(const SceneParam& param, bool withDate);
  QWidget* buildOptionChip(const QString& label, bool chosen);
  QWidget* buildCapsule(const QString& symbol, const QString& title);

  SkillParamForm& form_;
  ThemeManager& theme_;
  int columnHeight_ = 0;
  int shownColumns_ = 0;
  QWidget* content_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* missing_ = nullptr;
  QStringList shownShape_;
};
