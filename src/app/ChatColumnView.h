#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <optional>

class AppState;
class ChatComposerView;
class ComposerHintsView;
class ComposerModel;
class ComposerToolRow;
class ContainerService;
class ConversationService;
class ForcedSkillBanner;
class ProjectFolderChip;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class ThemeManager;
class VoiceBarView;
class VoiceModeController;
class WebSocketChatService;

// The main window's chat column, top to bottom: the header row, the hint bands, the main area
// (the message list, the empty state, a progress note or nothing), and the composer (the
// action card, the forced skill's banner or form, the browser-takeover bar, then the "/" and
// "@" lists, the input assist's panels and the input box with its toolbar, or the notice that
// the current page cannot be operated). The composer's state is the app's ComposerModel, so
// rebuilding the column loses nothing.
//
// Views of other areas are handed in through the set...() slots below; a slot left empty
// shows a placeholder (message list, empty state) or nothing. A widget handed in is
// reparented to the column and owned by it; it shows and hides itself, except the message
// list and the empty state, which the column switches.
class ChatColumnView : public QWidget {
  Q_OBJECT

 public:
  struct Parts {
    ComposerModel& composer;
    ThemeManager& theme;
    AppState& state;
    WebSocketChatService& engine;
    ConversationService& conversations;
    ContainerService& containers;
  };

  explicit ChatColumnView(Parts parts, QWidget* parent = nullptr);

  ChatComposerView* composer() const { return composer_; }
  ComposerHintsView* hints() const { return hints_; }
  ComposerToolRow* toolRow() const { return tools_; }
  QStackedWidget* mainArea() const { return main_; }
  QLabel* progressNote() const { return progressText_; }
  QWidget* pageUnsupportedNotice() const { return notice_; }
  ProjectFolderChip* folderChip() const { return folderChip_; }

  // ---- Slots for the views of other areas ---------------------------------------------------
  // The header bar (44 points high, inset on the side where the window's buttons lie over it).
  void setHeaderBar(QWidget* header);
  Q_INVOKABLE void setWindowControlsInset(int leading, int trailing);
  // Why the web chat the user chose cannot be shown (empty: it was not chosen, or it shows):
  // a band under the header says so, and the header offers the way back to the native chat.
  void setWebChatNotice(const QString& reason);
  QLabel* webChatNotice() const { return webChatNotice_; }
  // The message list of the shown session, and the empty state of a chat without messages.
  void setMessageList(QWidget* list);
  // The message list handed in, or none.
  QWidget* messageList() const { return messageList_; }
  void setEmptyState(QWidget* emptyState);
  // The strip of the agent's action card above the input.
  void setActionCardBar(QWidget* bar);
  // The forced skill's parameter form, shown instead of the banner when the skill has
  // parameters, a source image or image slots.
  void setForcedSkillPanel(QWidget* panel);
  // The browser-takeover bar, above the input group.
  void setBrowserBridgeBar(QWidget* bar);
  // The pending attachment cards inside the input box (replacing the box's own row).
  void setAttachmentCards(QWidget* cards);
  // The web page the agent may drive: its hint and configuration (the page-operation band,
  // and the send rule of a session bound to a web page).
  void setPageHint(bool hasPageHint, const std::optional<QVariantMap>& pageConfig);

  // ---- The composer's own pieces, given by the wiring ---------------------------------------
  // The "/" and "@" lists, placed just above the input box.
  void setComposerLists(QWidget* lists);
  // The input assist's panels, between the lists and the input box.
  void setAssistPanels(QWidget* panels);
  // The toolbar under the editor, inside the input box.
  void setComposerTools(ComposerToolRow* tools);

  // Voice mode: the toolbar's microphone enters it, and the voice bar takes the editor's
  // place while it is on; dictated turns go to `sendTranscript`.
  void attachVoice(VoiceModeController& voice, ThemeManager& theme,
                   std::function<void(const QString&)> sendTranscript);
  VoiceBarView* voiceBar() const { return voiceBar_; }

 private:
  void syncMainArea();
  void syncForcedSkill();
  void syncPageSupport();
  void syncVoiceMode();
  void syncFolderChip();
  bool currentPageUnsupported() const;
  QWidget* slot(const QString& name);
  void fill(QWidget* slot, QWidget* content);

  Parts parts_;
  QWidget* header_ = nullptr;
  QLabel* webChatNotice_ = nullptr;
  ComposerHintsView* hints_ = nullptr;
  QStackedWidget* main_ = nullptr;
  QWidget* listPage_ = nullptr;
  QWidget* messageList_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  QWidget* progressPage_ = nullptr;
  QLabel* progressText_ = nullptr;
  QWidget* blankPage_ = nullptr;
  QVBoxLayout* foot_ = nullptr;
  QWidget* actionCardSlot_ = nullptr;
  ForcedSkillBanner* banner_ = nullptr;
  QWidget* formSlot_ = nullptr;
  QWidget* bridgeSlot_ = nullptr;
  QWidget* notice_ = nullptr;
  QWidget* inputGroup_ = nullptr;
  QVBoxLayout* inputLayout_ = nullptr;
  ChatComposerView* composer_ = nullptr;
  ComposerToolRow* tools_ = nullptr;
  ProjectFolderChip* folderChip_ = nullptr;
  bool hasPageHint_ = false;
  VoiceModeController* voice_ = nullptr;
  VoiceBarView* voiceBar_ = nullptr;
};
