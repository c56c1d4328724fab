#pragma once

#include "features/expense/FieldEdit.h"
#include "features/expense/FormField.h"

#include <QMap>
#include <QPointer>
#include <QWidget>

class AutoExpenseService;
class KitPopover;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RemoteOptionsPager;
class SelectTriggerLabel;
class ExpensePickerRow;
class KitSymbolButton;

// A select field whose choices the expense service supplies page by page, filtered by the
// parent fields' values and, for a searchable field, by a keyword. The picker is a 264×320
// popup under the trigger; the trigger is disabled while a parent has no value.
class RemoteSelectField : public QWidget {
  Q_OBJECT

 public:
  static constexpr int pickerWidth = 264;
  static constexpr int pickerHeight = 320;

  RemoteSelectField(AutoExpenseService& service, const FormField& field,
                    const QMap<QString, QString>& dependsParams, FieldEdit onPick,
                    QWidget* parent = nullptr);
  ~RemoteSelectField() override;

  void setField(const FormField& field, const QMap<QString, QString>& dependsParams);
  SelectTriggerLabel* trigger() const { return trigger_; }
  RemoteOptionsPager& pager() const { return *pager_; }
  void openPicker();
  bool isPickerOpen() const;
  void pick(const QString& value, const QString& label);

  // The picker's parts while it is open.
  QLineEdit* searchField() const { return search_; }
  QList<ExpensePickerRow*> pickerRows() const;
  KitSymbolButton* loadMoreButton() const { return loadMore_; }
  // The text the list area shows in place of entries (empty while entries or the spinner show).
  QString listNotice() const;

 private:
  void syncTrigger();
  QWidget* buildPanel();
  void syncPanel();

  FormField field_;
  FieldEdit onPick_;
  RemoteOptionsPager* pager_;
  SelectTriggerLabel* trigger_;
  QPointer<KitPopover> popover_;
  QLineEdit* search_ = nullptr;
  QStackedWidget* area_ = nullptr;
  QLabel* notice_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* rows_ = nullptr;
  KitSymbolButton* loadMore_ = nullptr;
};
