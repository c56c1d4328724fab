#pragma once

#include "workspace/skills/SkillCatalog.h"

#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class KitChip;
class KitTextField;
class MasterDetailLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QStackedWidget;
class SkillStoreService;
class ThemeManager;

// The segment "技能商店": the tenant's catalogue with a search field and category chips beside
// the chosen skill's detail; installs and uninstalls through the store. `onInstalled` follows a
// successful install and every uninstall the user confirmed. A row is installed (卸载, "已安装")
// only where the skills folder holds the store's marker under its id, read afresh for every
// rebuild; installing over a skill of the user's own asks first.
class CatalogTab : public QWidget {
  Q_OBJECT

 public:
  CatalogTab(SkillStoreService& store, ThemeManager& theme, std::function<void()> onInstalled,
             QWidget* parent = nullptr);

  void setSearchText(const QString& text);
  QString searchText() const { return searchText_; }
  void chooseCategory(const QString& category);
  QString selectedCategory() const { return selectedCategory_; }
  // The chips' texts, in order.
  QStringList categoryChips() const;
  // The ids of the rows shown, in order.
  QStringList listedIds() const;
  // The text of the empty list ("暂无技能", "未找到匹配的技能"); empty while rows or the
  // spinner show.
  QString emptyText() const;
  // Chooses the listed item of that id, as a click on its row does.
  void select(const QString& id);
  const std::optional<SkillCatalogItem>& selectedSkill() const { return selected_; }
  const QSet<QString>& installing() const { return installing_; }

  // Asks first where a skill of the user's own stands under the id; on yes that goes to the
  // Trash before the package is unpacked.
  void install(const SkillCatalogItem& item);
  // Asks first; a removal that failed is shown.
  void uninstall(const SkillCatalogItem& item);

  QWidget* detail() const;
  QListWidget* list() const { return list_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* makeMaster();
  QWidget* makeRow(const SkillCatalogItem& item);
  void rebuildChips();
  void rebuildList();
  void rebuildDetail();
  // The store's ids read from the folder again; the rebuild they cause is the caller's.
  void readFolder();
  bool isFromStore(const QString& id) const;
  void startInstall(const SkillCatalogItem& item, bool overUsersOwn);
  void askToReplaceOwn(const SkillCatalogItem& item);

  SkillStoreService& store_;
  ThemeManager& theme_;
  std::function<void()> onInstalled_;
  QString searchText_;
  QString selectedCategory_;
  std::optional<SkillCatalogItem> selected_;
  QSet<QString> installing_;
  SkillCatalogItems shown_;
  bool readingFolder_ = false;

  MasterDetailLayout* layout_ = nullptr;
  KitTextField* search_ = nullptr;
  QHBoxLayout* chips_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QListWidget* list_ = nullptr;
  QLabel* emptyLabel_ = nullptr;
};
