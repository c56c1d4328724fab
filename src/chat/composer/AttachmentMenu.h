#pragma once

#include "chat/ui/PanelExperts.h"

#include <QFrame>
#include <QStringList>

#include <chrono>
#include <functional>

class AppState;
class CloudPCConsent;
class CloudPCResume;
class ComposerModel;
class ComposerSkills;
class ConversationService;
class QVBoxLayout;
class ThemeManager;
class WebSocketChatService;
class AttachmentMenuRow;

// The composer's plus menu: attach files, pick a skill, let the AI use a cloud PC (or reopen
// the session's cloud PC), and start a session with an expert on its second page. Actions
// that open something else first close the menu and run 0.15 s later. Main thread.
class AttachmentMenu : public QFrame {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds closeDelay{150};
  static constexpr int menuWidth = 284;
  static constexpr int scrollFrom = 6;
  static constexpr int scrollHeight = 230;

  struct Environment {
    ComposerModel& composer;
    ComposerSkills& skills;
    WebSocketChatService& engine;
    AppState& state;
    ConversationService& conversations;
    PanelExperts& experts;
    CloudPCConsent& consent;
    CloudPCResume& resume;
    ThemeManager& theme;
    // The modal file chooser (multiple files, no folders); empty when cancelled.
    std::function<QStringList()> chooseFiles;
    // Asks for the experts again after a session of one could not be made.
    std::function<void()> reloadExperts;
  };

  explicit AttachmentMenu(Environment environment, QWidget* parent = nullptr);

  // The experts that can be picked: all but the one of the shown session.
  PanelExpertList attachableExperts() const;
  bool showExpertSubmenu() const { return showExpertSubmenu_; }
  // Whether the expert page shows rather than the main page.
  bool showsExpertPage() const;
  // The rows of the page shown, in order.
  QList<AttachmentMenuRow*> rows() const;

  // The popover: opened below or above the plus button by the composer.
  bool isShown() const { return isVisible(); }
  void showAt(const QPoint& globalTopLeft);
  void hideMenu();
  // The plus button: opens or closes the menu, unless a turn is pending.
  void toggleAt(const QPoint& globalTopLeft);

  // Rebuilds the page from what it reads.
  void rebuild();

 Q_SIGNALS:
  void shownChanged(bool shown);

 protected:
  void hideEvent(QHideEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void closeThen(std::function<void()> action);
  void pickFiles();
  void openExpertSession(const PanelExpert& expert);
  void addMainPage();
  void addExpertPage();
  void scheduleRebuild();

  Environment env_;
  QVBoxLayout* layout_;
  QWidget* page_ = nullptr;
  bool showExpertSubmenu_ = false;
  bool rebuildQueued_ = false;
};
