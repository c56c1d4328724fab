#pragma once

#include "core/ObservableField.h"
#include "core/OwnerStamp.h"
#include "features/pattern/PatternRecords.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <optional>

class ConfigManager;
class PatternService;

// The state of the garment pattern page: the designs and the one being edited, its schema and
// size chart, the typed measurements (centimetre texts), the option values, the saved profiles,
// the pattern the service drew, the busy flags and the one error line. The page makes one and
// owns it; its views read and bind these fields and start the operations. Main thread.
//
// Every reply is tied to what asked for it: a selection's schema, sizes or draft apply only
// while that selection is still the current one, a list only when no reload came after it, and
// nothing of an earlier owner (signed-out user, other tenant) is applied at all.
class PatternCenterViewModel : public QObject {
  Q_OBJECT

 public:
  using TextMap = QMap<QString, QString>;
  using NumberMap = QMap<QString, double>;
  using BoolMap = QMap<QString, bool>;
  using Done = std::function<void()>;
  using DesignGroup = QPair<QString, QList<PatternDesignInfo>>;
  using OptionGroup = QPair<QString, QList<PatternOption>>;

  static inline const QString noPaper = QStringLiteral("无");
  static inline const QStringList papers{noPaper, QStringLiteral("A4"), QStringLiteral("A3"),
                                         QStringLiteral("A0")};

  PatternCenterViewModel(PatternService& service, const ConfigManager& config,
                         QObject* parent = nullptr);

  VELTO_OBSERVABLE(QList<PatternDesignInfo>, designs, setDesigns, {})
  VELTO_OBSERVABLE(std::optional<PatternDesignInfo>, selectedDesign, setSelectedDesign,
                   std::nullopt)
  VELTO_OBSERVABLE(std::optional<PatternSchema>, schema, setSchema, std::nullopt)
  VELTO_OBSERVABLE(std::optional<PatternStandardSizes>, standardSizes, setStandardSizes,
                   std::nullopt)
  VELTO_OBSERVABLE(TextMap, measurementsCm, setMeasurementsCm, {})
  VELTO_OBSERVABLE(bool, showOptional, setShowOptional, false)
  VELTO_OBSERVABLE(std::optional<QString>, svg, setSvg, std::nullopt)
  VELTO_OBSERVABLE(std::optional<PatternPagination>, pagination, setPagination, std::nullopt)
  VELTO_OBSERVABLE(QString, paginate, setPaginate, noPaper)
  VELTO_OBSERVABLE(bool, isLoadingDesigns, setIsLoadingDesigns, false)
  VELTO_OBSERVABLE(bool, isLoadingSchema, setIsLoadingSchema, false)
  VELTO_OBSERVABLE(bool, isDrafting, setIsDrafting, false)
  VELTO_OBSERVABLE(std::optional<QString>, errorText, setErrorText, std::nullopt)
  VELTO_OBSERVABLE(QList<PatternProfile>, profiles, setProfiles, {})
  VELTO_OBSERVABLE(bool, savingProfile, setSavingProfile, false)
  VELTO_OBSERVABLE(NumberMap, optionNumbers, setOptionNumbers, {})
  VELTO_OBSERVABLE(BoolMap, optionBools, setOptionBools, {})
  VELTO_OBSERVABLE(TextMap, optionStrings, setOptionStrings, {})
  VELTO_OBSERVABLE(bool, showAdvancedOptions, setShowAdvancedOptions, false)

 public:
  // Each `done` runs once the operation has settled (also when its reply was dropped).
  void loadDesigns(Done done = {});
  void loadProfiles(Done done = {});
  void reload(Done done = {});
  void selectDesign(const PatternDesignInfo& design, Done done = {});
  void resetOptionDefaults();
  void applyProfile(const PatternProfile& profile);
  void applyStandardSize(const PatternStandardSize& size);
  void saveProfile(const QString& name, Done done = {});
  void draft(Done done = {});

  // One input's text and option value as the controls edit them.
  void setMeasurement(const QString& key, const QString& centimetres);
  void setOptionNumber(const QString& name, double value);
  void setOptionBool(const QString& name, bool value);
  void setOptionString(const QString& name, const QString& value);

  // The designs by heading (the category label, or "其他"), headings in first-seen order.
  QList<DesignGroup> groupedDesigns() const;
  // The non-advanced options by group label, and the advanced ones in schema order.
  QList<OptionGroup> basicOptionGroups() const;
  QList<PatternOption> advancedOptions() const;
  // The draft's "options": each option with a value of its kind, under its name.
  QJsonObject optionsPayload() const;
  // Every required measurement holds a usable centimetre text (none required: false).
  bool requiredMeasurementsFilled() const;
  // Whether the generate button may start a draft now.
  bool canDraft() const;

 private:
  // Whether a reply of work stamped `stamp` may still be applied; logs when the owner changed.
  bool stillOwned(const OwnerStamp& stamp, const char* operation) const;
  void logFailure(const QString& message) const;
  void mergeMeasurements(TextMap texts, const PatternMillimetres& millimetres);

  PatternService& service_;
  const ConfigManager& config_;
  // Raised by every reload (lists) and by every selection and reload (a design's replies).
  int listGeneration_ = 0;
  int selectionGeneration_ = 0;
  int draftGeneration_ = 0;
};
