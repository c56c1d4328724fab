#include "features/expense/RemoteOptionsPager.h"

#include "core/Guarded.h"
#include "core/JsonRead.h"
#include "core/TrimSpacesAndTabs.h"
#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpenseReplies.h"

RemoteOptionsPager::RemoteOptionsPager(AutoExpenseService& service, const FormField& field,
                                       QObject* parent)
    : QObject(parent), service_(service), field_(field) {}

QString RemoteOptionsPager::dependsKey() const {
  QStringList strings = ExpenseReplies::queryStrings(params_);
  strings.sort();
  return strings.join(u'&');
}

void RemoteOptionsPager::setDependsParams(const QMap<QString, QString>& params) {
  const QString before = dependsKey();
  params_ = params;
  if (dependsKey() == before) return;
  options_.clear();
  hasMore_ = false;
  page_ = 1;
  // A page asked for with the old parents no longer belongs to this list.
  ++request_;
  loading_ = false;
  Q_EMIT changed();
}

bool RemoteOptionsPager::isBlocked() const {
  if (!field_.hasDependencies()) return false;
  for (const QString& key : field_.options->dependsOn)
    if (params_.value(key).isEmpty()) return true;
  return false;
}

bool RemoteOptionsPager::open() {
  if (isBlocked()) return false;
  if (options_.isEmpty() && !isSearchable()) load(true);
  return true;
}

void RemoteOptionsPager::loadMore() {
  if (loading_) return;
  load(false);
}

void RemoteOptionsPager::load(bool reset) {
  if (reset) {
    page_ = 1;
    options_.clear();
  }
  loading_ = true;
  errorText_.reset();
  QMap<QString, QString> query = params_;
  query.insert(QStringLiteral("current"), QString::number(page_));
  query.insert(QStringLiteral("size"), QString::number(pageSize));
  const QString keyword = trimmedSpacesAndTabs(keyword_);
  if (isSearchable() && !keyword.isEmpty()) query.insert(QStringLiteral("keyword"), keyword);
  const QString source = field_.options ? field_.options->source.value_or(QString()) : QString();
  const quint64 request = ++request_;
  Q_EMIT changed();
  const auto latest = [request](const RemoteOptionsPager& pager) {
    return pager.request_ == request;
  };
  service_.fetchOptions(
      source, query,
      guarded(this, latest, [this](const Outcome<QJsonObject>& result) { apply(result); }));
}

void RemoteOptionsPager::apply(const Outcome<QJsonObject>& result) {
  loading_ = false;
  if (!result.isOk()) {
    errorText_ = result.error().description;
    Q_EMIT changed();
    return;
  }
  const QJsonObject& data = result.value();
  if (const auto objects = JsonRead::objectList(data.value(QStringLiteral("options"))))
    for (const QJsonObject& object : *objects)
      options_.append(FieldOptions::parseOption(object));
  hasMore_ = JsonRead::boolean(data, QStringLiteral("hasMore")).value_or(false);
  ++page_;
  Q_EMIT changed();
}
