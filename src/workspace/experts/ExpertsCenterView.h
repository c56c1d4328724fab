#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

class ExpertSessionListView;
class MineColumnButton;
class MineEmptyDetail;
class MineListColumn;
class QVBoxLayout;
struct Expert;
struct PersonalCentreEnvironment;

// The centre of the tenant's experts: the list column of experts beside the opened expert's
// sessions, or a placeholder. Which expert is open lives in the app state.
class ExpertsCenterView : public QWidget {
  Q_OBJECT

 public:
  explicit ExpertsCenterView(PersonalCentreEnvironment& env, QWidget* parent = nullptr);

  std::optional<QString> selectedExpertId() const;
  MineListColumn* column() const { return column_; }
  MineColumnButton* refreshButton() const { return refresh_; }
  ExpertSessionListView* sessionList() const;
  MineEmptyDetail* placeholder() const;

  void openExpert(const Expert& expert);
  void startSessionWithExpert(const Expert& expert);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuildRows();
  void followSelection();

  PersonalCentreEnvironment& env_;
  MineListColumn* column_;
  MineColumnButton* refresh_;
  QVBoxLayout* detail_;
  QPointer<ExpertSessionListView> sessions_;
  QPointer<MineEmptyDetail> placeholder_;
};
