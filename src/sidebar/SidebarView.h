#pragma once

#include "api/Tenant.h"
#include "chat/sessions/Conversation.h"
#include "sidebar/SidebarEnvironment.h"
#include "sidebar/SidebarPresenter.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class AccountAvatar;
class AppState;
class CapabilityRow;
class ConversationRow;
class KitButton;
class KitMenu;
class PlanBadge;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class KitPaintedButton;
class SpinnerView;

// The main window's first column. The full column (240 points): "新会话", the navigation
// entries, the chat section with its search and the conversation list, the update banner and
// the account footer with the user menu; it also takes a dropped folder, which becomes a
// project with a first session. The compact rail (64 points): the same actions as icons.
// Switching forms makes a new view, so its view state starts fresh. What shows and what the
// controls do is the presenter's; the view builds, paints and forwards input.
class SidebarView : public QWidget {
  Q_OBJECT

 public:
  static inline const QString pinSettingKey = SidebarPresenter::pinSettingKey;
  static inline const QString showPatternKey = SidebarPresenter::showPatternKey;

  // `hasPin`: the pin button shows (bound to the pin setting).
  SidebarView(SidebarEnvironment environment, bool compact, bool hasPin, QWidget* parent = nullptr);
  ~SidebarView() override;

  bool isCompact() const { return compact_; }
  bool hasPin() const { return hasPin_; }

  // ---- View state ----
  // What the controls show and do is the presenter's; callers and tests ask it.
  SidebarPresenter& presenter() const { return *presenter_; }
  bool showSearch() const;
  bool isDropTargeted() const { return isDropTargeted_; }

  // ---- What shows (tests and screenshots read these) ----
  QList<ConversationRow*> conversationRows() const;
  QList<CapabilityRow*> navRows() const;
  // The placeholder's main text ("网络连接失败", "暂无会话", "无匹配结果"); empty when rows or
  // the spinner show.
  QString placeholderText() const;
  bool showsLoadingSpinner() const;
  bool showsLoadMoreRow() const;
  bool showsUpdateBanner() const;
  bool updateBannerEnabled() const;
  QString forcePillLabel() const;
  QString forcePillValue() const;
  KitMenu* userMenu() const;
  QLineEdit* searchField() const { return searchField_; }
  QWidget* newSessionButton() const;

  // ---- Actions ----
  void toggleSearch();
  // The app menu's "搜索会话": shows the field and focuses it.
  void focusSearch();
  void setSearchText(const QString& text);
  void toggleUserMenu();
  // Re-reads everything now instead of on the next turn of the event loop.
  void refreshNow();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildFullColumn();
  void buildRail();
  void refreshNav();
  void refreshList();
  void refreshHeader();
  void refreshBanner();
  void refreshFooter();
  void checkLoadMoreVisible();
  void syncUserMenu();
  void fillUserMenu(KitMenu* menu);

  SidebarEnvironment env_;
  SidebarPresenter* presenter_;
  const bool compact_;
  const bool hasPin_;

  bool isDropTargeted_ = false;
  bool loadMoreWasVisible_ = false;

  QVBoxLayout* navLayout_ = nullptr;
  QList<QPointer<CapabilityRow>> navRows_;
  QString navSignature_;
  KitPaintedButton* newSession_ = nullptr;
  KitPaintedButton* pinButton_ = nullptr;
  KitPaintedButton* searchButton_ = nullptr;
  QWidget* searchRow_ = nullptr;
  QWidget* searchBox_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  KitButton* clearSearch_ = nullptr;
  QWidget* chatHeader_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* listHost_ = nullptr;
  QVBoxLayout* listLayout_ = nullptr;
  QHash<QString, QPointer<ConversationRow>> rows_;
  QWidget* spinnerBox_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QLabel* placeholderSymbol_ = nullptr;
  QLabel* placeholderText_ = nullptr;
  QList<QLabel*> placeholderHints_;
  KitButton* retryButton_ = nullptr;
  QWidget* loadMoreRow_ = nullptr;
  KitPaintedButton* updateBanner_ = nullptr;
  QWidget* footer_ = nullptr;
  AccountAvatar* avatar_ = nullptr;
  QLabel* userNameLabel_ = nullptr;
  QLabel* tenantLabel_ = nullptr;
  PlanBadge* planBadge_ = nullptr;
  KitPaintedButton* forcePill_ = nullptr;
  KitPaintedButton* settingsButton_ = nullptr;
  QPointer<KitMenu> userMenu_;
};
