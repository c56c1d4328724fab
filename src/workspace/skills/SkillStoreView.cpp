#include "workspace/skills/SkillStoreView.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "platform/FolderEvents.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitLayout.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/BuiltinSkillsTab.h"
#include "workspace/skills/CatalogTab.h"
#include "workspace/skills/CustomSkillsTab.h"
#include "workspace/skills/InstalledSkillsTab.h"
#include "workspace/skills/SkillCentreLists.h"
#include "workspace/skills/SkillCentreParts.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillsFolder.h"

#include <QButtonGroup>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

SkillStoreView::SkillStoreView(const SkillViewsContext& context, ThemeManager& theme,
                               QWidget* parent)
    : QWidget(parent), context_(context), theme_(theme) {
  setObjectName(QStringLiteral("SkillStoreView"));
  setAutoFillBackground(true);
  column_ = kitColumn(this, {}, 0);

  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(24, 16, 24, 10);
  titleRow->addWidget(SkillCentreParts::label(QStringLiteral("技能中心"),
                                              appFont(17, QFont::DemiBold),
                                              SkillCentreParts::Tone::primary, theme_));
  titleRow->addStretch(1);
  refresh_ = KitButton::iconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("刷新列表"));
  refresh_->setObjectName(QStringLiteral("refreshCatalog"));
  refresh_->setToolTip(QStringLiteral("刷新列表"));
  connect(refresh_, &KitButton::clicked, this, &SkillStoreView::refreshCatalog);
  titleRow->addWidget(refresh_);
  column_->addLayout(titleRow);

  auto* segmentRow = kitRow(nullptr, {24, 0, 24, 10}, 6);
  segments_ = new QButtonGroup(this);
  segments_->setExclusive(true);
  const QString labels[] = {QStringLiteral("内置能力"), QStringLiteral("已安装"),
                            QStringLiteral("技能商店"), QStringLiteral("自建技能")};
  for (int segment = builtin; segment <= custom; ++segment) {
    auto* chip = new KitChip(labels[segment]);
    chip->setObjectName(QStringLiteral("segment"));
    chip->setCheckable(true);
    segments_->addButton(chip, segment);
    segmentRow->addWidget(chip);
  }
  segmentRow->addStretch(1);
  column_->addLayout(segmentRow);
  connect(segments_, &QButtonGroup::idClicked, this, &SkillStoreView::selectTab);

  column_->addWidget(SkillCentreParts::divider(theme_));

  content_ = makeContent();
  column_->addWidget(content_, 1);
  segments_->button(selectedTab_)->setChecked(true);
  refresh_->setVisible(false);

  SkillStoreService& store = context_.store;
  connect(&store, &SkillStoreService::isLoadingChanged, this,
          [this] { refresh_->setEnabled(!context_.store.isLoading()); });
  // The installed and custom segments split the user's skills by the ids from the store.
  connect(&store, &SkillStoreService::installedSkillIdsChanged, this, &SkillStoreView::passSkills);
  connect(&store, &SkillStoreService::storeInstalledSkillIdsChanged, this,
          &SkillStoreView::passSkills);
  connect(&store, &SkillStoreService::tenantGenerationChanged, this, [this] {
    reloadLoadedSkills();
    if (selectedTab_ == catalog) context_.store.fetchCatalog();
  });
  SkillCentreParts::followTheme(this, theme_);
}

void SkillStoreView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!focusWidget()) segments_->button(selectedTab_)->setFocus();
  // Each showing asks the machine again; the report is read after the first frame.
  QTimer::singleShot(0, this, &SkillStoreView::reloadLoadedSkills);
  watchFolder();
}

void SkillStoreView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (folderEvents_) folderEvents_->stop();
}

void SkillStoreView::watchFolder() {
  if (folderEvents_ && folderEvents_->isWatching()) return;
  if (!folderEvents_) {
    folderEvents_ = new FolderEvents(FolderEvents::defaultLatencyMSecs, this);
    connect(folderEvents_, &FolderEvents::batch, this, &SkillStoreView::readFolder);
  }
  // The folder is watched from its start; its first writer would make it anyway.
  const QString folder = SkillsFolder::path();
  QDir().mkpath(folder);
  if (const FolderEvents::Started started = folderEvents_->start(folder); !started) {
    AppLogger::shared().log(QStringLiteral("SkillStore"),
                            QStringLiteral("skills folder not watched: ") + started.reason,
                            AppLogger::Level::warn);
    return;
  }
  // What came while nobody watched is read now.
  readFolder();
}

void SkillStoreView::readFolder() {
  context_.store.refreshInstalled();
  reloadLoadedSkills();
}

void SkillStoreView::selectTab(int segment) {
  if (segment < builtin || segment > custom) return;
  segments_->button(segment)->setChecked(true);
  // The focus ring goes with the chosen segment, never on another.
  if (segments_->buttons().contains(qobject_cast<QAbstractButton*>(focusWidget())))
    segments_->button(segment)->setFocus();
  if (segment == selectedTab_) return;
  selectedTab_ = segment;
  refresh_->setVisible(segment == catalog);
  refresh_->setEnabled(!context_.store.isLoading());
  QWidget* fresh = makeContent();
  // The layout hands back the old widget's item, which is the caller's to delete.
  delete column_->replaceWidget(content_, fresh);
  content_->deleteLater();
  content_ = fresh;
  if (segment == catalog && context_.store.catalog().isEmpty() && !context_.store.isLoading())
    context_.store.fetchCatalog();
}

QWidget* SkillStoreView::makeContent() {
  // Installed means from the store; the other skill folders are the user's own.
  const SkillSet& ids = context_.store.storeInstalledSkillIds();
  const auto reload =
      guarded(this, [this] { QTimer::singleShot(0, this, &SkillStoreView::reloadLoadedSkills); });
  switch (selectedTab_) {
    case installed:
      return new InstalledSkillsTab(theme_, SkillCentreLists::installedSkills(loadedSkills_, ids),
                                    [this](const QString& name) { uninstallSkill(name); });
    case catalog:
      return new CatalogTab(context_.store, theme_, reload);
    case custom:
      return new CustomSkillsTab(context_, SkillCentreLists::customSkills(loadedSkills_, ids),
                                 reload);
    default:
      return new BuiltinSkillsTab(theme_, SkillCentreLists::builtinSkills(loadedSkills_));
  }
}

void SkillStoreView::reloadLoadedSkills() {
  loadedSkills_ = context_.store.loadedSkillsOnThisMachine();
  passSkills();
}

void SkillStoreView::passSkills() {
  const SkillSet& ids = context_.store.storeInstalledSkillIds();
  if (auto* tab = qobject_cast<BuiltinSkillsTab*>(content_)) {
    tab->setSkills(SkillCentreLists::builtinSkills(loadedSkills_));
  } else if (auto* tab = qobject_cast<InstalledSkillsTab*>(content_)) {
    tab->setSkills(SkillCentreLists::installedSkills(loadedSkills_, ids));
  } else if (auto* tab = qobject_cast<CustomSkillsTab*>(content_)) {
    tab->setCustomSkills(SkillCentreLists::customSkills(loadedSkills_, ids));
  }
}

void SkillStoreView::uninstallSkill(const QString& name) {
  SkillCentreParts::confirmUninstall(
      this, name, guarded(this, [this, name] {
        if (const std::optional<QString> failure = context_.store.uninstall(name))
          SkillCentreParts::alert(this, QStringLiteral("卸载失败"), *failure);
        reloadLoadedSkills();
      }));
}

void SkillStoreView::refreshCatalog() {
  context_.store.fetchCatalog();
}
