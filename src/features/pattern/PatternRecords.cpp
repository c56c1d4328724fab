#include "features/pattern/PatternRecords.h"

#include "core/JsonRead.h"

#include <QJsonArray>
#include <QJsonObject>

#include <cmath>

namespace {

// Strict reads of one object: each records the first failing key in `error`.
class StrictObject {
 public:
  StrictObject(const QJsonValue& value, const QString& what, QString* error)
      : object_(value.toObject()), what_(what), error_(error) {
    if (!value.isObject()) fail(QString());
  }
  bool ok() const { return ok_; }
  const QJsonObject& object() const { return object_; }

  QString string(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (!value.isString()) fail(key);
    return value.toString();
  }
  std::optional<QString> optionalString(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) fail(key);
    return value.toString();
  }
  // An integer: a JSON number without a fraction.
  qint64 integer(const QString& key) {
    const QJsonValue value = object_.value(key);
    const double number = value.toDouble();
    if (!value.isDouble() || !(std::abs(number) < 9.0e18) || number != std::trunc(number)) {
      fail(key);
      return 0;
    }
    return qint64(number);
  }
  QJsonArray array(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (!value.isArray()) fail(key);
    return value.toArray();
  }
  PatternMillimetres millimetres(const QString& key) {
    const QJsonValue value = object_.value(key);
    PatternMillimetres result;
    if (!value.isObject()) {
      fail(key);
      return result;
    }
    const QJsonObject map = value.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
      if (!it.value().isDouble()) {
        fail(key + QLatin1Char('.') + it.key());
        continue;
      }
      result.insert(it.key(), it.value().toDouble());
    }
    return result;
  }
  template <typename Record>
  QList<Record> records(const QString& key) {
    std::optional<QList<Record>> list = decodePatternList<Record>(object_.value(key), error_);
    if (!list) fail(key);
    return list.value_or(QList<Record>());
  }
  template <typename Record>
  Record record(const QString& key) {
    std::optional<Record> record = Record::decode(object_.value(key), error_);
    if (!record) fail(key);
    return record.value_or(Record());
  }

 private:
  void fail(const QString& key) {
    if (!ok_) return;
    ok_ = false;
    if (!error_ || !error_->isEmpty()) return;
    *error_ = key.isEmpty()
                  ? QStringLiteral("返回数据格式不对：%1 不是对象").arg(what_)
                  : QStringLiteral("返回数据格式不对：%1 的 %2 缺失或类型不符").arg(what_, key);
  }

  QJsonObject object_;
  QString what_;
  QString* error_;
  bool ok_ = true;
};

template <typename Record>
std::optional<Record> finished(const StrictObject& reader, Record record) {
  if (!reader.ok()) return std::nullopt;
  return record;
}

// The lenient reads of an option: another type gives the fallback.
std::optional<double> numberOrNone(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  return value.toDouble();
}

}  // namespace

template <typename Record>
std::optional<QList<Record>> decodePatternList(const QJsonValue& value, QString* error) {
  if (!value.isArray()) {
    if (error && error->isEmpty()) *error = QStringLiteral("返回数据格式不对：应为列表");
    return std::nullopt;
  }
  QList<Record> list;
  for (const QJsonValue& entry : value.toArray()) {
    std::optional<Record> record = Record::decode(entry, error);
    if (!record) return std::nullopt;
    list.append(*record);
  }
  return list;
}

template std::optional<QList<PatternDesignInfo>> decodePatternList(const QJsonValue&, QString*);
template std::optional<QList<PatternProfile>> decodePatternList(const QJsonValue&, QString*);

std::optional<PatternDesignInfo> PatternDesignInfo::decode(const QJsonValue& value,
                                                           QString* error) {
  StrictObject in(value, QStringLiteral("款式"), error);
  PatternDesignInfo design;
  design.id = in.string(QStringLiteral("id"));
  design.name = in.string(QStringLiteral("name"));
  design.description = in.optionalString(QStringLiteral("description"));
  design.category = in.optionalString(QStringLiteral("category"));
  design.categoryLabel = in.optionalString(QStringLiteral("categoryLabel"));
  return finished(in, design);
}

std::optional<PatternMeasurementField> PatternMeasurementField::decode(const QJsonValue& value,
                                                                       QString* error) {
  StrictObject in(value, QStringLiteral("测量项"), error);
  PatternMeasurementField field;
  field.key = in.string(QStringLiteral("key"));
  field.label = in.string(QStringLiteral("label"));
  return finished(in, field);
}

std::optional<PatternOption> PatternOption::decode(const QJsonValue& value, QString* error) {
  StrictObject in(value, QStringLiteral("参数"), error);
  PatternOption option;
  option.name = in.string(QStringLiteral("name"));
  option.type = in.string(QStringLiteral("type"));
  if (!in.ok()) return std::nullopt;
  const QJsonObject& object = in.object();
  const auto text = [&object](const QString& key, const QString& fallback) {
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : fallback;
  };
  option.label = text(QStringLiteral("label"), option.name);
  option.group = text(QStringLiteral("group"), QStringLiteral("options"));
  option.groupLabel = text(QStringLiteral("groupLabel"), QStringLiteral("其它"));
  const QJsonValue advanced = object.value(QStringLiteral("isAdvanced"));
  option.isAdvanced = advanced.isBool() && advanced.toBool();
  option.min = numberOrNone(object.value(QStringLiteral("min")));
  option.max = numberOrNone(object.value(QStringLiteral("max")));
  option.list = JsonRead::stringList(object.value(QStringLiteral("list")));
  const QJsonValue fallback = object.value(QStringLiteral("default"));
  if (fallback.isBool())
    option.defaultBool = fallback.toBool();
  else if (fallback.isDouble())
    option.defaultNumber = fallback.toDouble();
  else if (fallback.isString())
    option.defaultString = fallback.toString();
  return option;
}

std::optional<PatternSchema> PatternSchema::decode(const QJsonValue& value, QString* error) {
  StrictObject in(value, QStringLiteral("款式参数"), error);
  PatternSchema schema;
  schema.id = in.string(QStringLiteral("id"));
  schema.name = in.string(QStringLiteral("name"));
  StrictObject measurements(in.object().value(QStringLiteral("measurements")),
                            QStringLiteral("measurements"), error);
  schema.required = measurements.records<PatternMeasurementField>(QStringLiteral("required"));
  schema.optional = measurements.records<PatternMeasurementField>(QStringLiteral("optional"));
  const QJsonValue options = in.object().value(QStringLiteral("options"));
  bool optionsOk = true;
  if (!options.isUndefined() && !options.isNull()) {
    StrictObject tuning(options, QStringLiteral("options"), error);
    schema.tunable = tuning.records<PatternOption>(QStringLiteral("tunable"));
    optionsOk = tuning.ok();
  }
  if (!measurements.ok() || !optionsOk) return std::nullopt;
  return finished(in, schema);
}

std::optional<PatternStandardSize> PatternStandardSize::decode(const QJsonValue& value,
                                                               QString* error) {
  StrictObject in(value, QStringLiteral("标准码"), error);
  PatternStandardSize size;
  size.size = in.string(QStringLiteral("size"));
  size.model = in.string(QStringLiteral("model"));
  size.measurements = in.millimetres(QStringLiteral("measurements"));
  return finished(in, size);
}

std::optional<PatternStandardSizeGroup> PatternStandardSizeGroup::decode(const QJsonValue& value,
                                                                         QString* error) {
  StrictObject in(value, QStringLiteral("尺码组"), error);
  PatternStandardSizeGroup group;
  group.gender = in.string(QStringLiteral("gender"));
  group.label = in.string(QStringLiteral("label"));
  group.sizes = in.records<PatternStandardSize>(QStringLiteral("sizes"));
  return finished(in, group);
}

std::optional<PatternStandardSizes> PatternStandardSizes::decode(const QJsonValue& value,
                                                                 QString* error) {
  StrictObject in(value, QStringLiteral("尺码表"), error);
  PatternStandardSizes sizes;
  sizes.design = in.string(QStringLiteral("design"));
  sizes.groups = in.records<PatternStandardSizeGroup>(QStringLiteral("groups"));
  return finished(in, sizes);
}

std::optional<PatternProfile> PatternProfile::decode(const QJsonValue& value, QString* error) {
  StrictObject in(value, QStringLiteral("量体档案"), error);
  PatternProfile profile;
  profile.id = in.integer(QStringLiteral("id"));
  profile.name = in.string(QStringLiteral("name"));
  profile.measurements = in.millimetres(QStringLiteral("measurements"));
  profile.updatedAt = in.optionalString(QStringLiteral("updatedAt"));
  return finished(in, profile);
}

std::optional<PatternPagination> PatternPagination::decode(const QJsonValue& value,
                                                           QString* error) {
  StrictObject in(value, QStringLiteral("pagination"), error);
  PatternPagination pagination;
  pagination.pages = in.integer(QStringLiteral("pages"));
  pagination.cols = in.integer(QStringLiteral("cols"));
  pagination.rows = in.integer(QStringLiteral("rows"));
  pagination.page = in.string(QStringLiteral("page"));
  return finished(in, pagination);
}

std::optional<PatternDraftResult> PatternDraftResult::decode(const QJsonValue& value,
                                                             QString* error) {
  StrictObject in(value, QStringLiteral("纸样"), error);
  PatternDraftResult result;
  result.design = in.string(QStringLiteral("design"));
  result.svg = in.string(QStringLiteral("svg"));
  const QJsonValue pagination = in.object().value(QStringLiteral("pagination"));
  if (!pagination.isUndefined() && !pagination.isNull()) {
    result.pagination = PatternPagination::decode(pagination, error);
    if (!result.pagination) return std::nullopt;
  }
  return finished(in, result);
}

std::optional<PatternSaveResult> PatternSaveResult::decode(const QJsonValue& value,
                                                           QString* error) {
  StrictObject in(value, QStringLiteral("保存结果"), error);
  PatternSaveResult result;
  result.id = in.integer(QStringLiteral("id"));
  result.name = in.string(QStringLiteral("name"));
  return finished(in, result);
}
