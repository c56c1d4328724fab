#include "chat/composer/SkillParamForm.h"

#include "api/ServerlessAPIClient.h"
#include "api/WorkflowPanelOptions.h"
#include "chat/composer/ComposerLookup.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/ComposerRules.h"
#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "state/AppState.h"

#include <QFileInfo>

namespace {

const QString kImageFilter =
    QStringLiteral("图片 (*.png *.jpg *.jpeg *.gif *.webp *.bmp *.heic *.tif *.tiff)");

QString quotedList(QStringList keys) {
  keys.sort();
  for (QString& key : keys) key = QLatin1Char('"') + key + QLatin1Char('"');
  return QLatin1Char('[') + keys.join(QStringLiteral(", ")) + QLatin1Char(']');
}

}  // namespace

SkillParamForm::SkillParamForm(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  connect(&env_.state, &AppState::pendingForcedSkillChanged, this,
          &SkillParamForm::onForcedSkillChange);
  connect(&env_.composer, &ComposerModel::skillPanelExpandedChanged, this,
          &SkillParamForm::changed);
  // The composer drops a removed file's value after it published the new list.
  connect(&env_.composer, &ComposerModel::pendingAttachmentsChanged, this, &SkillParamForm::changed,
          Qt::QueuedConnection);
  connect(&env_.composer, &ComposerModel::turnDispatched, this, &SkillParamForm::changed);
  connect(&env_.state, &AppState::isSwitchingTenantChanged, this, [this] {
    if (env_.state.isSwitchingTenant()) resetSkillParamState();
  });
  connect(&env_.state, &AppState::isAuthenticatedChanged, this, [this] {
    if (!env_.state.isAuthenticated()) resetSkillParamState();
  });
  onForcedSkillChange();
}

// ---- What the form shows -----------------------------------------------------------------------

std::optional<ForcedSkill> SkillParamForm::skill() const {
  return env_.state.pendingForcedSkill();
}

bool SkillParamForm::isShown() const {
  const std::optional<ForcedSkill>& forced = env_.state.pendingForcedSkill();
  return forced && SkillParamRules::showsPanel(*forced);
}

const SkillParamForm::ParamValues& SkillParamForm::values() const {
  return env_.composer.skillParamValues;
}

bool SkillParamForm::expanded() const {
  return env_.composer.skillPanelExpanded();
}

int SkillParamForm::attachedImageCount() const {
  int count = 0;
  for (const MessageAttachment& pending : env_.composer.pendingAttachments())
    if (pending.image.mimeType.startsWith(QLatin1String("image/"))) ++count;
  return count;
}

QSet<QString> SkillParamForm::filledSlots() const {
  return ComposerRules::filledSlotKeys(env_.composer.skillSlotImageIds,
                                       env_.composer.pendingAttachments());
}

const SkillParamForm::DynamicOptions& SkillParamForm::dynamicOptions() const {
  return env_.composer.dynamicParamOptions;
}

std::optional<QString> SkillParamForm::missingSummary() const {
  const std::optional<ForcedSkill>& forced = env_.state.pendingForcedSkill();
  if (!forced) return std::nullopt;
  return SkillParamRules::missingSummary(*forced, values(), filledSlots());
}

QList<SceneParam> SkillParamForm::visibleParams() const {
  const std::optional<ForcedSkill>& forced = env_.state.pendingForcedSkill();
  if (!forced) return {};
  return SceneParam::makeParamFields(forced->params, values());
}

// ---- What the form changes ---------------------------------------------------------------------

void SkillParamForm::setValues(const ParamValues& values, bool notify) {
  VELTO_EXPECT_MAIN_THREAD();
  env_.composer.skillParamValues = values;
  if (notify) Q_EMIT changed();
}

void SkillParamForm::setExpanded(bool expanded) {
  env_.composer.setSkillPanelExpanded(expanded);
}

void SkillParamForm::clearForcedSkill() {
  env_.state.setPendingForcedSkill(std::nullopt);
}

void SkillParamForm::requestHistoryImage(const std::optional<QString>& slotKey) {
  Q_EMIT historyImageRequested(slotKey);
}

void SkillParamForm::pickSlotImage(const std::optional<QString>& slotKey) {
  if (!env_.chooseFile) return;
  const QString title = slotKey
                            ? QStringLiteral("选择") + SkillParamRules::slotLabel(skill(), *slotKey)
                            : QStringLiteral("选择素材图");
  const std::optional<QString> path = env_.chooseFile(title, {kImageFilter});
  if (!path || path->isEmpty()) return;
  env_.composer.addPastedImageFile(*path,
                                   guarded(this, [this, slotKey](const MessageAttachment& added) {
                                     if (slotKey)
                                       env_.composer.bindSlotImage(*slotKey, added.image.id);
                                     Q_EMIT changed();
                                   }));
}

void SkillParamForm::pickParamFile(const SceneParam& param) {
  if (!env_.chooseFile) return;
  const std::optional<QString> path = env_.chooseFile(QStringLiteral("选择") + param.label,
                                                      SkillParamRules::fileNameFilters(param));
  if (!path || path->isEmpty()) return;
  const QString name = QFileInfo(*path).fileName();
  const QString key = param.key;
  // The earlier file leaves only once the new one is attached: a refused or unreadable file
  // keeps what the parameter had.
  env_.composer.addFile(*path, guarded(this, [this, key, name](const MessageAttachment& added) {
    removeParamFile(key);
    env_.composer.panelFileAttachmentIds.insert(key, added.image.id);
    env_.composer.skillParamValues.insert(key, {QStringLiteral("@attachment:") + name});
    Q_EMIT changed();
  }));
}

void SkillParamForm::clearParamFile(const SceneParam& param) {
  env_.composer.skillParamValues.insert(param.key, {});
  removeParamFile(param.key);
  Q_EMIT changed();
}

void SkillParamForm::removeParamFile(const QString& key) {
  const std::optional<QString> id =
      env_.composer.panelFileAttachmentIds.contains(key)
          ? std::optional(env_.composer.panelFileAttachmentIds.take(key))
          : std::nullopt;
  if (id) env_.composer.removeAttachment(*id);
}

// ---- Defaults and dynamic options --------------------------------------------------------------

void SkillParamForm::onForcedSkillChange() {
  const std::optional<ForcedSkill> forced = env_.state.pendingForcedSkill();
  if (forced != lastSkill_) {
    lastSkill_ = forced;
    if (forced && SkillParamRules::showsPanel(*forced)) {
      applySkillParamDefaults(*forced);
      loadDynamicParamOptions(*forced);
    }
  }
  Q_EMIT changed();
}

void SkillParamForm::applySkillParamDefaults(const ForcedSkill& skill) {
  env_.composer.skillParamValues =
      ComposerLookup::applySkillParamDefaults(skill, env_.composer.skillParamValues, env_.now());
}

void SkillParamForm::loadDynamicParamOptions(const ForcedSkill& skill) {
  if (!SkillParamRules::hasDynamicParams(skill)) {
    dynamicState_ = DynamicState::idle;
    env_.composer.dynamicParamOptions.clear();
    dynamicLoadedFor_.clear();
    return;
  }
  const QString loadKey = SkillParamRules::dynamicLoadKey(skill);
  if (dynamicLoadedFor_ == loadKey) return;
  dynamicLoadedFor_ = loadKey;
  env_.composer.dynamicParamOptions.clear();
  dynamicState_ = DynamicState::loading;
  env_.client.fetchWorkflowPanelOptions(
      ComposerLookup::dropFirstDotComponent(skill.id),
      guarded(this, [this, loadKey, skill](const WorkflowPanelOptions& answer) {
        applyDynamicParamOptions(answer, loadKey, skill);
      }));
}

void SkillParamForm::applyDynamicParamOptions(const WorkflowPanelOptions& answer,
                                              const QString& loadKey, const ForcedSkill& skill) {
  VELTO_EXPECT_MAIN_THREAD();
  if (dynamicLoadedFor_ != loadKey) return;
  DynamicOptions options;
  QStringList counts;
  for (auto it = answer.options.cbegin(); it != answer.options.cend(); ++it) {
    options.insert(it.key(), it.value());
    counts.append(QLatin1Char('"') + it.key() + QStringLiteral("\": ") +
                  QString::number(it.value().size()));
  }
  env_.composer.dynamicParamOptions = options;
  dynamicState_ = SkillParamRules::stateAfterAnswer(options, answer.needsLogin);
  QHash<QString, QString> defaults;
  for (auto it = answer.defaults.cbegin(); it != answer.defaults.cend(); ++it)
    defaults.insert(it.key(), it.value());
  SkillParamRules::applyDynamicDefaults(env_.composer.skillParamValues, defaults);
  log(QStringLiteral("面板动态候选 skill=") + skill.id + QStringLiteral(" 字段=") +
      quotedList(options.keys()) + QStringLiteral(" 计数=[") + counts.join(QStringLiteral(", ")) +
      QStringLiteral("] 预填=") + quotedList(defaults.keys()) + QStringLiteral(" needsLogin=") +
      (answer.needsLogin ? QStringLiteral("true") : QStringLiteral("false")));
  Q_EMIT changed();
}

void SkillParamForm::resetSkillParamState() {
  env_.composer.dynamicParamOptions.clear();
  dynamicLoadedFor_.clear();
  dynamicState_ = DynamicState::idle;
  Q_EMIT changed();
}

void SkillParamForm::log(const QString& message) const {
  AppLogger::shared().log(QStringLiteral("Chat"), message);
}
