#pragma once

#include "app/MainWindowLayout.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <optional>

class AppServices;
class BubbleNoticeLines;
class LoginUpdateBanner;
class LoginView;
class MainWindowFrame;
class QSplitter;
class QTimer;
class SidePanelStore;
class TenantPickerPresenter;
class UpdateCheckService;
class UpdateReadyBanner;
class KeyringNoticeCard;
class WindowControls;

// The main window's content. Bottom to top: the working layout (a split view of the sidebar
// pane and the main area's panes, chosen by the app state's selection; built only while signed
// in), the sign-in screen while nobody is signed in (the login view and its update pill; once
// signed in, the notice strip at the foot instead: the update cards and the keyring's notice,
// with the working layout above it), and the window's own control buttons. The app state's
// notices (its bubble's) lie in the strip signed in or not, as a refusal may come signed out. Over
// the working layout lie the sidebar's rail overlay and the file preview's layer. When the view
// appears signed in, and whenever the app turns signed in, it runs the tenant picker's check and
// connects the chat.
class MainWindowView : public QWidget {
  Q_OBJECT

 public:
  static inline const QString sidebarVisibleKey = QStringLiteral("mainWindow.sidebarVisible");
  static inline const QString sidebarPinnedKey =
      QStringLiteral("mainWindow.sidebarPinnedWithPanel");
  static inline const QString nativeChatFallbackKey = QStringLiteral("web_chat_native_fallback");
  static constexpr std::chrono::milliseconds railShowDelay{120};
  static constexpr std::chrono::milliseconds railHideDelay{220};
  // Around the cards of the notice strip at the window's foot.
  static constexpr int noticeMargin = 8;

  // `sidePanelContainer` is the side-panel container switch, read once per process.
  // A `login` view under way (the launch's) becomes its sign-in screen, so what the user typed
  // stays; it is dropped when the app is signed in already.
  MainWindowView(AppServices& services, UpdateCheckService& updater, bool sidePanelContainer,
                 QWidget* parent = nullptr, LoginView* login = nullptr);
  ~MainWindowView() override;

  // Puts a new view in `frame` in place of what it shows, taking over the launch's login view.
  static MainWindowView* installIn(MainWindowFrame& frame, AppServices& services,
                                   UpdateCheckService& updater, bool sidePanelContainer);

  // What the layout rules see now.
  MainWindowLayout::Inputs inputs() const;
  QString splitIdentity() const { return identity_; }
  QSplitter* splitView() const;
  int mainAreaRow() const { return mainArea_.row; }
  const MainWindowLayout::Widths& widths() const { return widths_; }
  LoginView* loginView() const;
  LoginUpdateBanner* loginUpdateBanner() const;
  UpdateReadyBanner* updateReadyBanner() const;
  KeyringNoticeCard* keyringNotice() const;
  TenantPickerPresenter& tenantPicker() const { return *tenantPicker_; }
  bool railOverlayShown() const { return railOverlayShown_; }
  // A change of the overlay waits for its delay.
  bool railHoverPending() const;
  WindowControls* windowControls() const { return windowControls_; }

  // The rail's and the overlay's hover, each given or unchanged; the overlay follows after a
  // short delay (shorter to show than to hide), and a change back before then cancels it.
  void updateRailHover(std::optional<bool> railHovered, std::optional<bool> overlayHovered);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Re-evaluates the layout from the app state, the chat and the settings.
  Q_SLOT void relayout();
  void handleAppear();
  void handleAuthenticationChange();
  void presentTenantPickerAndConnect();
  void layOutWorkingArea(const MainWindowLayout::Inputs& in);
  void dropWorkingArea();
  void rehearseWorkingArea();
  void makeRailOverlay();
  void rebuildSplit();
  void rebuildPanes();
  void applyWidths();
  void updateSignInLayer();
  void placeLayers();
  void showFilePreviewLayer();
  void placeWindowControls();
  void setRailOverlayShown(bool shown);
  void resetRailHover();
  QWidget* makeView(const MainWindowLayout::PaneView& view);

  AppServices& services_;
  UpdateCheckService& updater_;
  const bool sidePanelContainer_;
  // The side panel's store, with the container on; whether it shows a tab sizes the columns.
  QPointer<SidePanelStore> sidePanelStore_;
  TenantPickerPresenter* tenantPicker_;
  double contentWidth_ = 0;

  QString identity_;
  MainWindowLayout::Widths widths_;
  MainWindowLayout::SidebarPane sidebar_;
  MainWindowLayout::MainArea mainArea_;

  QWidget* working_;
  QPointer<QSplitter> split_;
  QList<QPointer<QWidget>> paneViews_;
  QPointer<QWidget> sidebarView_;
  QPointer<LoginView> loginView_;
  QPointer<LoginView> adoptedLogin_;
  QPointer<LoginUpdateBanner> loginBanner_;
  QPointer<UpdateReadyBanner> readyBanner_;
  QPointer<KeyringNoticeCard> keyringNotice_;
  QPointer<QWidget> railOverlay_;
  QWidget* filePreviewLayer_;
  // The asset preview over the library page; it shows itself while it has an item.
  QWidget* assetPreviewLayer_ = nullptr;
  // The app state's notices in the strip, signed in or not.
  BubbleNoticeLines* bubbleNotices_;
  WindowControls* windowControls_;

  // The web chat's page failed to open in this run; cleared when the user chooses again.
  bool webChatLoadFailed_ = false;
  bool railOverlayShown_ = false;
  bool railHovered_ = false;
  bool railOverlayHovered_ = false;
  QTimer* railHoverTimer_;
};
