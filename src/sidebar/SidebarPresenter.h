#pragma once

#include "api/Tenant.h"
#include "chat/sessions/Conversation.h"
#include "sidebar/NavEntries.h"
#include "sidebar/SidebarEnvironment.h"

#include <QList>
#include <QObject>
#include <QUrl>

class QTimer;

// What the sidebar shows and what its controls do, without widgets: the navigation entries,
// the visible conversations and the list's placeholder, the update banner, the account
// footer, the user menu's entries, and every action (new session, search, folder drop,
// centres, pin, tenant switch, sign-out). The view builds and paints from it and forwards
// input; `changed` asks it to re-read everything.
class SidebarPresenter : public QObject {
  Q_OBJECT

 public:
  static inline const QString pinSettingKey = QStringLiteral("mainWindow.sidebarPinnedWithPanel");
  static inline const QString showPatternKey = QStringLiteral("sidebar_show_pattern");

  // What the list shows when it has no rows.
  enum class Placeholder { none, loadFailed, noSessions, noMatch };

  // One line of the user menu.
  struct MenuEntry {
    enum class Kind { account, quota, tenantCaption, tenant, signOut };
    Kind kind;
    QString text;
    // The account's tenant, the quota's figures.
    QString detail;
    QString symbol;
    bool isEnabled = true;
    bool isCurrent = false;
    QString tenantCode;
  };

  SidebarPresenter(SidebarEnvironment environment, bool compact, bool hasPin,
                   QObject* parent = nullptr);

  const SidebarEnvironment& environment() const { return env_; }
  bool isCompact() const { return compact_; }
  bool hasPin() const { return hasPin_; }
  bool isPinned() const;

  // ---- State ----
  const QString& searchText() const { return searchText_; }
  bool showSearch() const { return showSearch_; }
  bool isCreating() const { return isCreating_; }
  const QList<Tenant>& menuTenants() const { return menuTenants_; }
  bool switchingTenant() const { return switchingTenant_; }
  bool isUserMenuOpen() const { return userMenuOpen_; }

  // ---- What shows ----
  // The entries to show now; the first showing of the library and persona entries loads
  // their counts once.
  QList<NavEntries::Entry> navEntries();
  Conversations visibleConversations() const;
  // The row of `conversation` is marked: it is the shown session and no centre covers it.
  bool isSelected(const Conversation& conversation) const;
  bool isLoading() const;
  Placeholder placeholder() const;
  QString placeholderText() const;
  QString placeholderSymbol() const;
  bool showsPlaceholderHints() const;
  bool showsRetry() const;
  bool showsLoadMoreRow() const;
  SidebarUpdateStatus updateStatus() const;
  bool showsUpdateBanner() const;
  QString updateBannerText() const;
  QString updateBannerToolTip() const;
  // "blue", "orange" or empty: the dot on the settings button.
  QString updateDotColour() const;
  QString footerUserName() const;
  QString footerTenantName() const;
  QString forcePillToolTip() const;
  QString avatarToolTip() const;
  QString pinToolTip() const;
  QString pinAccessibleName() const;
  QList<MenuEntry> userMenuEntries() const;

  // ---- Actions ----
  void startNewSession();
  void startPlainSession();
  void toggleSearch();
  // Shows the search field (no change when it shows); the view focuses it.
  void openSearch();
  void setSearchText(const QString& text);
  // Accepts when there is a first URL; a local folder becomes a project.
  bool handleFolderDrop(const QList<QUrl>& urls);
  void createProjectFromFolder(const QString& folder);
  void selectConversation(const Conversation& conversation);
  void openSettings();
  void openUsageCenter();
  void openEntry(NavEntries::Kind kind);
  void togglePin();
  void retryLoad();
  void loadMore();
  void installUpdate();
  void toggleUserMenu();
  void closeUserMenu();
  // Does what the user menu's entry at `index` of `userMenuEntries` does.
  void activateUserMenuEntry(int index);
  void switchToTenant(const QString& code, const QString& name);
  void signOut();
  // The column appeared: every appearance asks again for what it lists.
  void appeared();

 Q_SIGNALS:
  // Something shown changed; sent at once for the sidebar's own actions and on the next turn
  // of the event loop for the services' changes.
  void changed();
  // The search text was set from here (a tenant change, the search closing).
  void searchTextReset();
  void userMenuChanged();

 private:
  void notify();
  void closeCentres();
  void fetchTenantsIfEmpty();
  void creationFinished();
  void openProjects();
  void openExperts();
  void openLibrary();
  void openPersona();

  SidebarEnvironment env_;
  const bool compact_;
  const bool hasPin_;
  QTimer* coalesce_;
  bool libraryAppeared_ = false;
  bool personaAppeared_ = false;
  QString searchText_;
  bool showSearch_ = false;
  bool isCreating_ = false;
  QList<Tenant> menuTenants_;
  bool tenantFetchRunning_ = false;
  bool switchingTenant_ = false;
  bool userMenuOpen_ = false;
};
