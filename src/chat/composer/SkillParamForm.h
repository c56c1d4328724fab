#pragma once

#include "chat/composer/SkillParamRules.h"
#include "state/ForcedSkill.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class AppState;
class ComposerModel;
class ServerlessAPIClient;
struct WorkflowPanelOptions;

// The state behind the forced skill's parameter form: it fills the skill's prefilled and
// default values into the composer's values when a skill is forced, loads the options of its
// "enum_dynamic" parameters once per skill and session, writes the user's choices, attaches
// the files of file parameters and the images of image slots, and says what is still missing.
// The values themselves stay in the composer, which sends them with the turn. Main thread.
class SkillParamForm : public QObject {
  Q_OBJECT

 public:
  using ParamValues = SkillParamRules::ParamValues;
  using DynamicOptions = SkillParamRules::DynamicOptions;
  using DynamicState = SkillParamRules::DynamicState;
  // The open panel: a title and name filters (empty: any file); the chosen path or none.
  using ChooseFile =
      std::function<std::optional<QString>(const QString& title, const QStringList& nameFilters)>;

  struct Environment {
    ServerlessAPIClient& client;
    AppState& state;
    ComposerModel& composer;
    ChooseFile chooseFile;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
  };

  explicit SkillParamForm(Environment environment, QObject* parent = nullptr);

  // ---- What the form shows ---------------------------------------------------------------
  std::optional<ForcedSkill> skill() const;
  // A skill is forced and has parameters, image slots or a source image.
  bool isShown() const;
  const ParamValues& values() const;
  bool expanded() const;
  int attachedImageCount() const;
  QSet<QString> filledSlots() const;
  const DynamicOptions& dynamicOptions() const;
  DynamicState dynamicState() const { return dynamicState_; }
  const QString& dynamicOptionsLoadedFor() const { return dynamicLoadedFor_; }
  std::optional<QString> missingSummary() const;
  // The parameters the form shows for the current values, in the skill's order.
  QList<SceneParam> visibleParams() const;
  QDateTime now() const { return env_.now(); }

  // ---- What the form changes -------------------------------------------------------------
  // `notify` false: a control that keeps its own display (a text field, a date picker) writes
  // without the form being redrawn under the user's hands.
  void setValues(const ParamValues& values, bool notify = true);
  void setExpanded(bool expanded);
  void clearForcedSkill();
  // The history picker for the skill's material image (no slot) or for one slot.
  void requestHistoryImage(const std::optional<QString>& slotKey);
  // The open panel for a local image, bound to the slot when one is given.
  void pickSlotImage(const std::optional<QString>& slotKey);
  // The open panel for a file parameter; the chosen file replaces the parameter's earlier one.
  void pickParamFile(const SceneParam& param);
  // The file row's clear button: the value empties, then the attached file leaves.
  void clearParamFile(const SceneParam& param);
  void removeParamFile(const QString& key);

  // ---- Defaults and dynamic options ------------------------------------------------------
  void applySkillParamDefaults(const ForcedSkill& skill);
  void loadDynamicParamOptions(const ForcedSkill& skill);
  void applyDynamicParamOptions(const WorkflowPanelOptions& answer, const QString& loadKey,
                                const ForcedSkill& skill);
  // Sign-out or tenant switch: the loaded options were the previous tenant's.
  void resetSkillParamState();

 Q_SIGNALS:
  // Anything the form shows changed.
  void changed();
  // The design-history picker is wanted, for a slot or for the material image.
  void historyImageRequested(const std::optional<QString>& slotKey);

 private:
  void onForcedSkillChange();
  void log(const QString& message) const;

  Environment env_;
  std::optional<ForcedSkill> lastSkill_;
  DynamicState dynamicState_ = DynamicState::idle;
  QString dynamicLoadedFor_;
};
