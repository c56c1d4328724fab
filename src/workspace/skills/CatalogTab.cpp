#include "workspace/skills/CatalogTab.h"

#include "core/Guarded.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitLaidOut.h"
#include "ui/KitLayout.h"
#include "ui/KitTextField.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"
#include "workspace/skills/CatalogFilter.h"
#include "workspace/skills/MasterDetailLayout.h"
#include "workspace/skills/SkillCentreParts.h"
#include "workspace/skills/SkillDetailView.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillsFolder.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using SkillCentreParts::Tone;

namespace {

enum ContentPage { loadingPage = 0, listPage = 1, emptyPage = 2 };

}  // namespace

CatalogTab::CatalogTab(SkillStoreService& store, ThemeManager& theme,
                       std::function<void()> onInstalled, QWidget* parent)
    : QWidget(parent),
      store_(store),
      theme_(theme),
      onInstalled_(std::move(onInstalled)),
      selectedCategory_(CatalogFilter::allCategory) {
  setObjectName(QStringLiteral("CatalogTab"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  layout_ = new MasterDetailLayout([this] { return makeMaster(); },
                                   [this] {
                                     return SkillCentreParts::placeholder(
                                         theme_, QStringLiteral("puzzlepiece.extension"), 48,
                                         QStringLiteral("选择一个技能查看详情"));
                                   });
  column->addWidget(layout_);
  connect(&store_, &SkillStoreService::catalogChanged, this, [this] {
    rebuildChips();
    rebuildList();
  });
  connect(&store_, &SkillStoreService::isLoadingChanged, this, &CatalogTab::rebuildList);
  const auto installedChanged = [this] {
    if (readingFolder_) return;
    rebuildList();
    rebuildDetail();
  };
  connect(&store_, &SkillStoreService::installedSkillIdsChanged, this, installedChanged);
  connect(&store_, &SkillStoreService::storeInstalledSkillIdsChanged, this, installedChanged);
  rebuildChips();
  rebuildList();
  SkillCentreParts::followTheme(this, theme_);
}

QWidget* CatalogTab::makeMaster() {
  auto* master = new QWidget;
  auto* column = kitColumn(master, {}, 0);

  search_ = new KitTextField(QStringLiteral("搜索技能"));
  search_->setObjectName(QStringLiteral("catalogSearch"));
  search_->setPlaceholderText(QStringLiteral("搜索技能..."));
  search_->setClearButtonEnabled(true);
  connect(search_, &KitTextField::textChanged, this, [this](const QString& text) {
    searchText_ = text;
    rebuildList();
  });
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(12, 8, 12, 8);
  searchRow->addWidget(search_);
  column->addLayout(searchRow);

  auto* chipArea = new QScrollArea;
  chipArea->setObjectName(QStringLiteral("categoryChips"));
  chipArea->setFrameShape(QFrame::NoFrame);
  chipArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  chipArea->setWidgetResizable(true);
  auto* chipRow = new QWidget;
  chips_ = kitRow(chipRow, {12, 0, 12, 0}, 6);
  chipArea->setWidget(chipRow);
  chipArea->setFixedHeight(30);
  column->addWidget(chipArea);
  column->addSpacing(6);
  column->addWidget(SkillCentreParts::divider(theme_));

  content_ = new QStackedWidget;
  auto* loading = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading);
  loadingColumn->addStretch(1);
  loadingColumn->addWidget(new SpinnerView(20, theme_.currentTheme().secondaryLabel), 0,
                           Qt::AlignHCenter);
  loadingColumn->addWidget(
      SkillCentreParts::label(QStringLiteral("加载中..."), appFont(11), Tone::secondary, theme_), 0,
      Qt::AlignHCenter);
  loadingColumn->addStretch(1);
  loadingColumn->setSpacing(6);
  content_->addWidget(loading);
  list_ = SkillCentreParts::skillList(theme_);
  list_->setObjectName(QStringLiteral("catalogList"));
  connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || row >= shown_.size()) return;
    selected_ = shown_[row];
    rebuildDetail();
  });
  content_->addWidget(list_);
  QWidget* empty = SkillCentreParts::placeholder(theme_, QStringLiteral("puzzlepiece.extension"),
                                                 40, QStringLiteral("暂无技能"));
  emptyLabel_ = empty->findChild<QLabel*>(QStringLiteral("placeholderText"));
  content_->addWidget(empty);
  column->addWidget(content_, 1);
  return master;
}

QWidget* CatalogTab::makeRow(const SkillCatalogItem& item) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("catalogRow"));
  row->setProperty("skillId", item.id);
  auto* line = kitRow(row, {6, 4, 8, 4}, 12);
  line->addWidget(new SkillCentreParts::SymbolTile(theme_, item.icon, 36, 8, 20,
                                                   SkillCentreParts::SymbolTile::Fill::quaternary));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  auto* title = new QHBoxLayout;
  title->setSpacing(6);
  title->addWidget(
      SkillCentreParts::label(item.name, appFont(13, QFont::Medium), Tone::primary, theme_));
  title->addWidget(SkillCentreParts::label(QStringLiteral("v") + item.version, appFont(10),
                                           Tone::tertiary, theme_));
  title->addStretch(1);
  texts->addLayout(title);
  QLabel* description = SkillCentreParts::label(
      QString(item.description).replace(QLatin1Char('\n'), QLatin1Char(' ')), appFont(11),
      Tone::secondary, theme_);
  description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  texts->addWidget(description);
  auto* category = new SkillCentreParts::TextChip(
      theme_, item.category, SkillCentreParts::TextChip::Fill::quaternary, 4, QMargins(5, 2, 5, 2));
  category->setObjectName(QStringLiteral("rowCategory"));
  texts->addWidget(category, 0, Qt::AlignLeft);
  line->addLayout(texts, 1);

  if (installing_.contains(item.id)) {
    auto* spinner = new SpinnerView(16, theme_.currentTheme().secondaryLabel);
    spinner->setObjectName(QStringLiteral("installSpinner"));
    line->addWidget(spinner);
  } else if (isFromStore(item.id)) {
    auto* uninstall = new KitButton(QStringLiteral("卸载"), KitButton::Kind::destructive);
    uninstall->setObjectName(QStringLiteral("uninstallButton"));
    uninstall->setButtonSize(KitButton::Size::small);
    connect(uninstall, &KitButton::clicked, this, [this, item] { this->uninstall(item); });
    line->addWidget(uninstall);
  } else {
    auto* install = new KitButton(QStringLiteral("安装"), KitButton::Kind::primary);
    install->setObjectName(QStringLiteral("installButton"));
    install->setButtonSize(KitButton::Size::small);
    connect(install, &KitButton::clicked, this, [this, item] { this->install(item); });
    line->addWidget(install);
  }
  return row;
}

void CatalogTab::rebuildChips() {
  while (QLayoutItem* item = chips_->takeAt(0)) {
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  for (const QString& category : CatalogFilter::categories(store_.catalog())) {
    auto* chip = new KitChip(category);
    chip->setObjectName(QStringLiteral("categoryChip"));
    chip->setCheckable(true);
    chip->setSelected(category == selectedCategory_);
    connect(chip, &KitChip::clicked, this, [this, category] { chooseCategory(category); });
    chips_->addWidget(chip);
  }
  chips_->addStretch(1);
}

void CatalogTab::readFolder() {
  // A skill may have come or gone by hand, by the creator's agent or by another window.
  readingFolder_ = true;
  store_.refreshInstalled();
  readingFolder_ = false;
}

bool CatalogTab::isFromStore(const QString& id) const {
  return store_.storeInstalledSkillIds().contains(id);
}

void CatalogTab::rebuildList() {
  readFolder();
  if (store_.isLoading()) {
    content_->setCurrentIndex(loadingPage);
    return;
  }
  shown_ = CatalogFilter::filtered(store_.catalog(), selectedCategory_, searchText_);
  if (shown_.isEmpty()) {
    emptyLabel_->setText(searchText_.isEmpty() ? QStringLiteral("暂无技能")
                                               : QStringLiteral("未找到匹配的技能"));
    content_->setCurrentIndex(emptyPage);
    const QSignalBlocker quiet(list_);
    list_->clear();
    return;
  }
  const QSignalBlocker quiet(list_);
  list_->clear();
  for (const SkillCatalogItem& skill : shown_) {
    QListWidgetItem* item = SkillCentreParts::addListRow(list_, makeRow(skill));
    if (selected_ && selected_->id == skill.id) list_->setCurrentItem(item);
  }
  content_->setCurrentIndex(listPage);
}

void CatalogTab::rebuildDetail() {
  if (!selected_) return;
  readFolder();
  const SkillCatalogItem item = *selected_;
  layout_->replaceDetail(new SkillDetailView(
      theme_, item, isFromStore(item.id), installing_.contains(item.id),
      [this, item] { install(item); }, [this, item] { uninstall(item); }));
}

void CatalogTab::setSearchText(const QString& text) {
  search_->setText(text);
}

void CatalogTab::chooseCategory(const QString& category) {
  selectedCategory_ = category;
  for (KitChip* chip : kitLaidOut<KitChip>(chips_)) chip->setSelected(chip->text() == category);
  rebuildList();
}

QStringList CatalogTab::categoryChips() const {
  QStringList texts;
  for (const KitChip* chip : kitLaidOut<KitChip>(chips_)) texts.append(chip->text());
  return texts;
}

QStringList CatalogTab::listedIds() const {
  QStringList ids;
  if (content_->currentIndex() != listPage) return ids;
  for (const SkillCatalogItem& item : shown_) ids.append(item.id);
  return ids;
}

QString CatalogTab::emptyText() const {
  return content_->currentIndex() == emptyPage ? emptyLabel_->text() : QString();
}

void CatalogTab::select(const QString& id) {
  for (int row = 0; row < shown_.size(); ++row)
    if (shown_[row].id == id) list_->setCurrentRow(row);
}

QWidget* CatalogTab::detail() const {
  return layout_->detail();
}

void CatalogTab::install(const SkillCatalogItem& item) {
  if (SkillsFolder::holdsUsersOwn(item.id)) {
    askToReplaceOwn(item);
    return;
  }
  startInstall(item, false);
}

void CatalogTab::askToReplaceOwn(const SkillCatalogItem& item) {
  SkillCentreParts::confirmReplaceOwn(this,
                                      guarded(this, [this, item] { startInstall(item, true); }));
}

void CatalogTab::startInstall(const SkillCatalogItem& item, bool overUsersOwn) {
  installing_.insert(item.id);
  rebuildList();
  rebuildDetail();
  // The install runs on when the tab goes; its success still reaches the centre.
  const auto over = overUsersOwn ? SkillStoreService::OverUsersOwn::moveToTrash
                                 : SkillStoreService::OverUsersOwn::refuse;
  store_.install(
      item,
      [tab = QPointer(this), item, overUsersOwn,
       onInstalled = onInstalled_](const std::optional<SkillError>& error) {
        if (!error && onInstalled) onInstalled();
        if (!tab) return;
        tab->installing_.remove(item.id);
        tab->rebuildList();
        tab->rebuildDetail();
        // The user's own skill went to the Trash: say where it lies now.
        if (const std::optional<QString> trashed = tab->store_.ownSkillTrashedAt();
            overUsersOwn && trashed) {
          tab->store_.setOwnSkillTrashedAt(std::nullopt);
          SkillCentreParts::tellOwnSkillTrashed(tab, *trashed);
        }
        // The user's own skill appeared while the package came: the question comes now.
        if (error && error->kind == SkillError::Kind::usersOwnSkill) {
          tab->askToReplaceOwn(item);
          return;
        }
        // An install the owner change voided is no failure of whoever is signed in now.
        if (error && error->kind != SkillError::Kind::superseded) {
          const QString description = error->description();
          SkillCentreParts::alert(tab, QStringLiteral("安装失败"),
                                  description.isEmpty() ? QStringLiteral("未知错误") : description);
        }
      },
      over);
}

void CatalogTab::uninstall(const SkillCatalogItem& item) {
  SkillCentreParts::confirmUninstall(
      this, item.name, guarded(this, [this, id = item.id] {
        const std::optional<QString> failure = store_.uninstallFromStore(id);
        if (failure) SkillCentreParts::alert(this, QStringLiteral("卸载失败"), *failure);
        if (onInstalled_) onInstalled_();
      }));
}

void CatalogTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The store keeps the catalogue across visits; only an empty one is fetched again.
  if (store_.catalog().isEmpty() && !store_.isLoading()) store_.fetchCatalog();
}
