#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class AppState;
class ArtifactService;
class ContainerService;
class ConversationService;
class PanelExperts;
class HeaderProjectFiles;
class QAbstractButton;
class QHBoxLayout;
class QLabel;
class SettingsStore;
class ThemeManager;
class WebSocketChatService;

// The top strip of the chat column: the office files menu, the session-list toggle, the way
// back to the project's or the expert's session list, the session's title, the switch back to
// the web chat (or to the native chat while the chosen web chat cannot be shown), and the
// counters of the project's files and of the documents the session made. It writes nothing but
// its flags and the app state's opened project or expert. Main thread.
class ChatHeaderBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr char nativeFallbackKey[] = "web_chat_native_fallback";

  struct Environment {
    AppState& state;
    WebSocketChatService& engine;
    ConversationService& conversations;
    ContainerService& containers;
    PanelExperts& experts;
    ArtifactService& artifacts;
    SettingsStore& settings;
    ThemeManager& theme;
    // The project folder's files (none: no counter).
    HeaderProjectFiles* projectFiles = nullptr;
  };

  explicit ChatHeaderBar(Environment environment, QWidget* parent = nullptr);
  ~ChatHeaderBar() override;

  // The office files menu's place at the start of the bar.
  void setOfficeFilesMenu(QWidget* menu);

  bool sidebarVisible() const { return sidebarVisible_; }
  void setSidebarVisible(bool visible);
  bool showProjectFiles() const { return showProjectFiles_; }
  bool showArtifacts() const { return showArtifacts_; }
  void setShowArtifacts(bool shown);

  // What the bar shows now.
  QString titleText() const;
  bool titleIsPlaceholder() const;
  std::optional<QString> currentFolderPath() const;
  QString projectTitle(const QString& projectId) const;
  QString expertTitle(const QString& expertId) const;

  QAbstractButton* sidebarToggle() const { return sidebarToggle_; }
  QAbstractButton* backToProject() const { return backToProject_; }
  QAbstractButton* backToExpert() const { return backToExpert_; }
  QAbstractButton* webChatSwitch() const { return webChatSwitch_; }
  QAbstractButton* projectFilesChip() const { return projectFilesChip_; }
  QAbstractButton* artifactsChip() const { return artifactsChip_; }
  QWidget* trailingPlaceholder() const { return placeholder_; }
  QWidget* projectFilesPopover() const;

  // The web chat is the user's choice but cannot be shown, so this native chat stands in: the
  // web-chat switch becomes the way back to the native chat.
  void setWebChatUnavailable(bool unavailable);

  // Reads everything again.
  void refresh();

 Q_SIGNALS:
  // The user flipped the session list; the main window owns the flag.
  void sidebarVisibleRequested(bool visible);
  void showArtifactsChanged(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void toggleProjectFiles();
  void reloadProjectFiles(bool force);

  Environment env_;
  QHBoxLayout* row_;
  QWidget* officeSlot_;
  QAbstractButton* sidebarToggle_;
  QAbstractButton* backToProject_;
  QAbstractButton* backToExpert_;
  QLabel* title_;
  QAbstractButton* webChatSwitch_;
  QAbstractButton* projectFilesChip_;
  QAbstractButton* artifactsChip_;
  QWidget* placeholder_;
  QPointer<QWidget> popover_;
  bool sidebarVisible_ = true;
  bool showProjectFiles_ = false;
  bool showArtifacts_ = false;
  bool webChatUnavailable_ = false;
  std::optional<QString> loadedFolder_;
};
