#pragma once

#include "workspace/experts/MineCentreView.h"

#include <QPointer>

#include <optional>

class ExpertSessionListView;
class MineEmptyDetail;
struct Expert;
struct PersonalCentreEnvironment;

// The centre of the tenant's experts: the list column of experts beside the opened expert's
// sessions, or a placeholder. Which expert is open lives in the app state.
class ExpertsCenterView : public MineCentreView {
  Q_OBJECT

 public:
  explicit ExpertsCenterView(PersonalCentreEnvironment& env, QWidget* parent = nullptr);

  std::optional<QString> selectedExpertId() const;
  ExpertSessionListView* sessionList() const;
  MineEmptyDetail* placeholder() const;

  void openExpert(const Expert& expert);
  void startSessionWithExpert(const Expert& expert);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void rebuildRows();
  void followSelection();

  QPointer<ExpertSessionListView> sessions_;
  QPointer<MineEmptyDetail> placeholder_;
};
