#pragma once

#include "api/Outcome.h"
#include "features/expense/FieldOptions.h"
#include "features/expense/FormField.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>

#include <optional>

class AutoExpenseService;

// The paged list behind a remote select field: pages of 20 asked of the expense service with
// the parent fields' values and, for a searchable field, the keyword. Each page belongs to its
// request: a reply overtaken by a reset (parents changed, keyword submitted) is dropped, and
// "load more" does nothing while a page loads.
class RemoteOptionsPager : public QObject {
  Q_OBJECT

 public:
  static constexpr int pageSize = 20;

  RemoteOptionsPager(AutoExpenseService& service, const FormField& field,
                     QObject* parent = nullptr);

  const FormField& field() const { return field_; }
  void setField(const FormField& field) { field_ = field; }
  // New parent values; a changed set empties the list (the next opening loads page 1).
  void setDependsParams(const QMap<QString, QString>& params);
  const QMap<QString, QString>& dependsParams() const { return params_; }
  // "key=value" of each parent, sorted and joined with "&".
  QString dependsKey() const;
  bool isBlocked() const;
  bool isSearchable() const { return field_.options && field_.options->searchable; }

  // A click on the trigger: false when blocked; loads page 1 unless entries are loaded or the
  // field waits for a keyword.
  bool open();
  void setKeyword(const QString& keyword) { keyword_ = keyword; }
  const QString& keyword() const { return keyword_; }
  // Return in the search field: page 1 for the keyword as it stands.
  void submitKeyword() { load(true); }
  void loadMore();

  const QList<FieldOption>& options() const { return options_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& errorText() const { return errorText_; }
  int page() const { return page_; }
  bool hasMore() const { return hasMore_; }

 Q_SIGNALS:
  void changed();

 private:
  void load(bool reset);
  void apply(const Outcome<QJsonObject>& result);

  AutoExpenseService& service_;
  FormField field_;
  QMap<QString, QString> params_;
  QString keyword_;
  QList<FieldOption> options_;
  bool loading_ = false;
  std::optional<QString> errorText_;
  int page_ = 1;
  bool hasMore_ = false;
  // The request whose reply may still apply; every reset and load moves it on.
  quint64 request_ = 0;
};
