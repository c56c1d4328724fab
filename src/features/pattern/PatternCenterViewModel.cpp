#include "features/pattern/PatternCenterViewModel.h"

#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/TrimSpacesAndTabs.h"
#include "features/pattern/PatternService.h"
#include "features/pattern/PatternUnits.h"

#include <QPointer>

#include <algorithm>

#include <memory>

namespace {

const QString kPatternLogTag = QStringLiteral("Pattern");

void settle(const PatternCenterViewModel::Done& done) {
  if (done) done();
}

}  // namespace

PatternCenterViewModel::PatternCenterViewModel(PatternService& service, const ConfigManager& config,
                                               QObject* parent)
    : QObject(parent), service_(service), config_(config) {}

bool PatternCenterViewModel::stillOwned(const OwnerStamp& stamp, const char* operation) const {
  if (config_.ownsWork(stamp)) return true;
  AppLogger::shared().log(kPatternLogTag,
                          QStringLiteral("丢弃上一个账号的回复 ") + QLatin1String(operation));
  return false;
}

void PatternCenterViewModel::logFailure(const QString& message) const {
  AppLogger::shared().log(kPatternLogTag, message, AppLogger::Level::error);
}

void PatternCenterViewModel::loadDesigns(Done done) {
  if (!designs().isEmpty()) {
    settle(done);
    return;
  }
  setIsLoadingDesigns(true);
  setErrorText(std::nullopt);
  const int generation = listGeneration_;
  const OwnerStamp stamp = config_.ownerStamp();
  service_.fetchDesigns(guarded(
      this, [this, generation, stamp, done](const Outcome<QList<PatternDesignInfo>>& outcome) {
        // A list asked for before a reload belongs to the page as it was; the reload's own load
        // runs the flag from here on.
        if (listGeneration_ != generation) return settle(done);
        if (!stillOwned(stamp, "fetchDesigns")) {
          setIsLoadingDesigns(false);
          return settle(done);
        }
        if (!outcome.isOk()) {
          const QString reason = outcome.error().description;
          setErrorText(QStringLiteral("加载款式失败：") + reason);
          logFailure(QStringLiteral("fetchDesigns 失败 ") + reason);
          setIsLoadingDesigns(false);
          return settle(done);
        }
        setDesigns(outcome.value());
        if (outcome.value().isEmpty()) {
          setIsLoadingDesigns(false);
          return settle(done);
        }
        // Not `guarded`: the caller is settled even when the model has gone.
        selectDesign(outcome.value().first(), [self = QPointer(this), generation, done] {
          if (self && self->listGeneration_ == generation) self->setIsLoadingDesigns(false);
          settle(done);
        });
      }));
}

void PatternCenterViewModel::selectDesign(const PatternDesignInfo& design, Done done) {
  setSelectedDesign(design);
  setSchema(std::nullopt);
  setStandardSizes(std::nullopt);
  setMeasurementsCm({});
  setSvg(std::nullopt);
  setPagination(std::nullopt);
  setIsLoadingSchema(true);
  setErrorText(std::nullopt);
  const int generation = ++selectionGeneration_;
  const OwnerStamp stamp = config_.ownerStamp();

  // Both requests run at once; their results apply in a fixed order, schema first.
  struct Pending {
    std::optional<Outcome<PatternSchema>> schema;
    std::optional<Outcome<PatternStandardSizes>> sizes;
    bool schemaApplied = false;
    bool settled = false;
  };
  auto pending = std::make_shared<Pending>();
  auto advance = guarded(this, [this, pending, generation, stamp, done] {
    if (pending->settled) return;
    const auto finish = [&] {
      pending->settled = true;
      settle(done);
    };
    if (selectionGeneration_ != generation) return finish();
    const auto fail = [&](const QString& reason) {
      setErrorText(QStringLiteral("加载款式参数失败：") + reason);
      logFailure(QStringLiteral("fetchSchema/standardSizes 失败 ") + reason);
      setIsLoadingSchema(false);
      finish();
    };
    if (!pending->schemaApplied) {
      if (!pending->schema) return;
      if (!stillOwned(stamp, "fetchSchema")) {
        setIsLoadingSchema(false);
        return finish();
      }
      if (!pending->schema->isOk()) return fail(pending->schema->error().description);
      setSchema(pending->schema->value());
      pending->schemaApplied = true;
    }
    if (!pending->sizes) return;
    if (!stillOwned(stamp, "fetchStandardSizes")) {
      setIsLoadingSchema(false);
      return finish();
    }
    if (!pending->sizes->isOk()) return fail(pending->sizes->error().description);
    setStandardSizes(pending->sizes->value());
    resetOptionDefaults();
    setIsLoadingSchema(false);
    finish();
  });
  service_.fetchSchema(design.id, [pending, advance](const Outcome<PatternSchema>& outcome) {
    pending->schema = outcome;
    advance();
  });
  service_.fetchStandardSizes(design.id,
                              [pending, advance](const Outcome<PatternStandardSizes>& outcome) {
                                pending->sizes = outcome;
                                advance();
                              });
}

void PatternCenterViewModel::resetOptionDefaults() {
  NumberMap numbers;
  BoolMap bools;
  TextMap strings;
  const QList<PatternOption> options =
      schema() ? schema()->tunableOptions() : QList<PatternOption>();
  for (const PatternOption& option : options) {
    if (option.type == QLatin1String("bool")) {
      bools.insert(option.name, option.defaultBool.value_or(false));
    } else if (option.type == QLatin1String("list")) {
      const QStringList list = option.list.value_or(QStringList());
      strings.insert(option.name,
                     option.defaultString.value_or(list.isEmpty() ? QString() : list.first()));
    } else {
      // Not clamped: a default outside the range is kept as the service gave it.
      numbers.insert(option.name, option.defaultNumber.value_or(option.min.value_or(0)));
    }
  }
  setOptionNumbers(numbers);
  setOptionBools(bools);
  setOptionStrings(strings);
}

void PatternCenterViewModel::mergeMeasurements(TextMap texts,
                                               const PatternMillimetres& millimetres) {
  for (auto it = millimetres.begin(); it != millimetres.end(); ++it)
    texts.insert(it.key(), PatternUnits::centimetreText(it.value()));
  setMeasurementsCm(texts);
}

void PatternCenterViewModel::applyProfile(const PatternProfile& profile) {
  mergeMeasurements(measurementsCm(), profile.measurements);
}

void PatternCenterViewModel::applyStandardSize(const PatternStandardSize& size) {
  mergeMeasurements({}, size.measurements);
}

void PatternCenterViewModel::loadProfiles(Done done) {
  const int generation = listGeneration_;
  const OwnerStamp stamp = config_.ownerStamp();
  service_.listProfiles(
      guarded(this, [this, generation, stamp, done](const Outcome<QList<PatternProfile>>& outcome) {
        if (listGeneration_ == generation && stillOwned(stamp, "listProfiles")) {
          if (outcome.isOk())
            setProfiles(outcome.value());
          else
            logFailure(QStringLiteral("listProfiles 失败 ") + outcome.error().description);
        }
        settle(done);
      }));
}

void PatternCenterViewModel::saveProfile(const QString& name, Done done) {
  const QString trimmed = trimmedSpacesAndTabs(name);
  if (trimmed.isEmpty()) return settle(done);
  PatternMillimetres millimetres;
  const TextMap texts = measurementsCm();
  for (auto it = texts.begin(); it != texts.end(); ++it)
    if (const std::optional<double> value = PatternUnits::millimetresOf(it.value()))
      millimetres.insert(it.key(), *value);
  if (millimetres.isEmpty()) {
    setErrorText(QStringLiteral("请先填写测量值再存档案"));
    return settle(done);
  }
  setSavingProfile(true);
  const OwnerStamp stamp = config_.ownerStamp();
  service_.saveProfile(
      trimmed, millimetres,
      guarded(this, [this, stamp, done](const Outcome<PatternSaveResult>& outcome) {
        if (!stillOwned(stamp, "saveProfile")) {
          setSavingProfile(false);
          return settle(done);
        }
        if (!outcome.isOk()) {
          const QString reason = outcome.error().description;
          setErrorText(QStringLiteral("保存档案失败：") + reason);
          logFailure(QStringLiteral("saveProfile 失败 ") + reason);
          setSavingProfile(false);
          return settle(done);
        }
        // Not `guarded`: the caller is settled even when the model has gone.
        loadProfiles([self = QPointer(this), done] {
          if (self) self->setSavingProfile(false);
          settle(done);
        });
      }));
}

void PatternCenterViewModel::draft(Done done) {
  if (!selectedDesign() || !schema()) return settle(done);
  PatternMillimetres millimetres;
  const QList<PatternMeasurementField> fields = schema()->required + schema()->optional;
  for (const PatternMeasurementField& field : fields)
    if (const std::optional<double> value =
            PatternUnits::millimetresOf(measurementsCm().value(field.key)))
      millimetres.insert(field.key, *value);
  setIsDrafting(true);
  setErrorText(std::nullopt);
  const std::optional<QString> paper =
      paginate() == noPaper ? std::nullopt : std::optional<QString>(paginate());
  const int selection = selectionGeneration_;
  const int draftNumber = ++draftGeneration_;
  const OwnerStamp stamp = config_.ownerStamp();
  service_.draft(selectedDesign()->id, millimetres, optionsPayload(), paper,
                 guarded(this, [this, selection, draftNumber, stamp,
                                done](const Outcome<PatternDraftResult>& outcome) {
                   // A pattern of another design (or of the page before a reload) is dropped;
                   // the busy flag still ends with its own draft.
                   const bool current = selectionGeneration_ == selection;
                   if (current && stillOwned(stamp, "draft")) {
                     if (outcome.isOk()) {
                       setSvg(outcome.value().svg);
                       setPagination(outcome.value().pagination);
                     } else {
                       const QString reason = outcome.error().description;
                       setErrorText(QStringLiteral("出纸样失败：") + reason);
                       logFailure(QStringLiteral("draft 失败 ") + reason);
                     }
                   }
                   if (draftGeneration_ == draftNumber) setIsDrafting(false);
                   settle(done);
                 }));
}

void PatternCenterViewModel::reload(Done done) {
  ++listGeneration_;
  ++selectionGeneration_;
  setDesigns({});
  setSelectedDesign(std::nullopt);
  setSchema(std::nullopt);
  setStandardSizes(std::nullopt);
  setSvg(std::nullopt);
  setPagination(std::nullopt);
  setErrorText(std::nullopt);
  setMeasurementsCm({});
  setProfiles({});
  // A selection still loading is dropped with everything else; its flag goes with it.
  setIsLoadingSchema(false);
  loadDesigns(guarded(this, [this, done] { loadProfiles(done); }));
}

void PatternCenterViewModel::setMeasurement(const QString& key, const QString& centimetres) {
  TextMap texts = measurementsCm();
  texts.insert(key, centimetres);
  setMeasurementsCm(texts);
}

void PatternCenterViewModel::setOptionNumber(const QString& name, double value) {
  NumberMap numbers = optionNumbers();
  numbers.insert(name, value);
  setOptionNumbers(numbers);
}

void PatternCenterViewModel::setOptionBool(const QString& name, bool value) {
  BoolMap bools = optionBools();
  bools.insert(name, value);
  setOptionBools(bools);
}

void PatternCenterViewModel::setOptionString(const QString& name, const QString& value) {
  TextMap strings = optionStrings();
  strings.insert(name, value);
  setOptionStrings(strings);
}

QList<PatternCenterViewModel::DesignGroup> PatternCenterViewModel::groupedDesigns() const {
  QList<DesignGroup> groups;
  for (const PatternDesignInfo& design : designs()) {
    const QString heading = design.categoryLabel.value_or(QStringLiteral("其他"));
    auto it = std::find_if(groups.begin(), groups.end(),
                           [&heading](const DesignGroup& group) { return group.first == heading; });
    if (it == groups.end())
      groups.append({heading, {design}});
    else
      it->second.append(design);
  }
  return groups;
}

QList<PatternCenterViewModel::OptionGroup> PatternCenterViewModel::basicOptionGroups() const {
  QList<OptionGroup> groups;
  if (!schema()) return groups;
  for (const PatternOption& option : schema()->tunableOptions()) {
    if (option.isAdvanced) continue;
    auto it = std::find_if(groups.begin(), groups.end(), [&option](const OptionGroup& group) {
      return group.first == option.groupLabel;
    });
    if (it == groups.end())
      groups.append({option.groupLabel, {option}});
    else
      it->second.append(option);
  }
  return groups;
}

QList<PatternOption> PatternCenterViewModel::advancedOptions() const {
  QList<PatternOption> advanced;
  if (!schema()) return advanced;
  for (const PatternOption& option : schema()->tunableOptions())
    if (option.isAdvanced) advanced.append(option);
  return advanced;
}

QJsonObject PatternCenterViewModel::optionsPayload() const {
  QJsonObject payload;
  if (!schema()) return payload;
  for (const PatternOption& option : schema()->tunableOptions()) {
    if (option.type == QLatin1String("bool")) {
      if (optionBools().contains(option.name))
        payload.insert(option.name, optionBools().value(option.name));
    } else if (option.type == QLatin1String("list")) {
      if (optionStrings().contains(option.name))
        payload.insert(option.name, optionStrings().value(option.name));
    } else if (optionNumbers().contains(option.name)) {
      payload.insert(option.name, optionNumbers().value(option.name));
    }
  }
  return payload;
}

bool PatternCenterViewModel::requiredMeasurementsFilled() const {
  if (!schema()) return false;
  for (const PatternMeasurementField& field : schema()->required)
    if (!PatternUnits::millimetresOf(measurementsCm().value(field.key))) return false;
  return true;
}

bool PatternCenterViewModel::canDraft() const {
  return schema() && !schema()->required.isEmpty() && requiredMeasurementsFilled() && !isDrafting();
}
