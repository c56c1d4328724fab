#pragma once

#include "chat/composer/AssistUndo.h"
#include "chat/composer/ComposerRules.h"
#include "chat/composer/PersonaDocRef.h"
#include "chat/engine/MessageAttachment.h"
#include "core/ObservableField.h"
#include "core/OwnerStamp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class AppState;
class ConfigManager;
class ConversationService;
class QImage;
class WebSocketChatService;

// The chat composer's state and rules, without widgets: the text (always the full text, long
// pastes included), the pending attachments, mentions, the forced skill's values, and what a
// send, a session switch, a restored draft and a hand-off from elsewhere in the app do to them.
// The editor and the composer view only show it and report the user's input. Main thread.
//
// It lives as long as the app's chat, so rebuilding the chat column loses nothing; the draft
// of each session is kept in the app state while another session is shown.
class ComposerModel : public QObject {
  Q_OBJECT

 public:
  using Attachments = QList<MessageAttachment>;
  using MentionedFile = ComposerRules::MentionedFile;

  struct Environment {
    AppState& state;
    WebSocketChatService& engine;
    ConversationService& conversations;
    // Who the composer's work belongs to: attachments still loading join the composer only
    // while the identity, the tenant and the session they were started in are still current.
    ConfigManager& config;
    // Tenant code (or "local") and union id (or "local") on two lines: the office drafts' scope.
    std::function<QString()> officeAccountScope;
  };

  // Mentioned project files above this many bytes are left out of the message.
  static constexpr qint64 mentionedFileByteLimit = 50'000;

  explicit ComposerModel(Environment environment, QObject* parent = nullptr);

  // ---- Published state -------------------------------------------------------------------
  VELTO_OBSERVABLE_THEN(QString, inputText, setInputText, {}, onInputTextChange())
  VELTO_OBSERVABLE(Attachments, pendingAttachments, setPendingAttachments, {})
  VELTO_OBSERVABLE(bool, skillPanelExpanded, setSkillPanelExpanded, true)
  VELTO_OBSERVABLE(QString, placeholderGreeting, setPlaceholderGreeting, {})

 public:
  // The editor's placeholder: the forced skill's hint, else the greeting and the "@" hint.
  QString placeholder() const;
  // Whether the send button has anything to send.
  bool hasSendableContent() const;
  bool isPending() const;

  // ---- Sending ---------------------------------------------------------------------------
  // The one entry of a send (Return and the send button): the guards, then the turn to the
  // engine, creating a session first when none is shown. A blocked send logs and keeps every
  // piece of the composer.
  void submitInput();
  // Downloads the asset-library images of a turn whose forced skill has image slots, before it
  // goes (given by the wiring); completes with the turn's attachments, none when one cannot be
  // had. Unset: such a turn is not sent.
  std::function<void(const Attachments&, std::function<void(std::optional<Attachments>)>)>
      resolveAssetImages;

  // ---- Drafts, hand-offs and session switch ----------------------------------------------
  // The chat column appeared: the engine connects, and waiting hand-offs are taken.
  void onAppear();
  void onSessionChange(const std::optional<QString>& sessionId);
  void stashDraft(const std::optional<QString>& sessionId);
  void restoreDraft(const std::optional<QString>& sessionId);
  void injectPendingDraft();
  void acceptExternalAttachments();
  void onOfficeSendRecovered(const QString& sessionId);
  // A prompt picked in the empty state: it replaces the input (nothing is sent), in a session
  // created first when none is shown; a failed creation leaves the input as it was.
  void fillPromptFromEmptyState(const QString& prompt);
  // Sign-out or tenant switch: what the composer held belonged to the previous identity; it is
  // dropped, never stashed as a draft of the next one.
  void resetForIdentityChange();
  // A slash skill was picked for `query`: the query leaves the input unless the user typed on.
  void consumeSlashQuery(const QString& query);

  // ---- Attachments -----------------------------------------------------------------------
  // Image data pasted or dropped; encoded as PNG and shrunk off the main thread.
  void addPastedImage(const QImage& image);
  // An image file pasted: read and decoded off the main thread, then added as a PNG image
  // without its file name. A file that is no image adds nothing.
  void addPastedImageFile(const QString& path,
                          std::function<void(const MessageAttachment&)> onAdded = {});
  // A file pasted or dropped: the video limit, then a bounded read off the main thread; a file
  // above the size cap is refused with a toast. Copied into the session's folder when it has
  // one.
  // `onAdded` runs with the attachment once it is pending (never when nothing was added).
  void addFile(const QString& path, std::function<void(const MessageAttachment&)> onAdded = {});
  void removeAttachment(const QString& attachmentId);
  // A downloaded design-history image (shrunk off the main thread when large), bound to the
  // skill's image slot when one is given. `owner` is the stamp taken when the download began.
  void addHistoryImage(const QByteArray& bytes, const QString& mimeType,
                       const std::optional<QString>& slotKey, const OwnerStamp& owner);
  // The owner of an attachment load that starts now: the identity, the tenant and the session
  // shown (none before any session exists, when the load joins whichever session opens).
  OwnerStamp attachmentOwner() const;
  // Whether a load stamped `owner` may still join the composer: no sign-out, other user or
  // tenant switch since, and the session it was started in is still the one shown. A load that
  // may not is dropped, with anything it would have shown.
  bool ownsAttachmentWork(const OwnerStamp& owner) const;

  // ---- Mentions, persona references and the forced skill's values -------------------------
  QList<MentionedFile> mentionedFiles;
  // Persona documents the next message refers to, in order of insertion, no id twice.
  QList<PersonaDocRef> personaDocRefs;
  ComposerRules::ParamValues skillParamValues;
  ComposerRules::SlotImageIds skillSlotImageIds;
  QHash<QString, QString> panelFileAttachmentIds;
  // The loaded options of the forced skill's "enum_dynamic" parameters (their labels name the
  // chosen values in the sent text).
  QHash<QString, QList<SceneParam::Option>> dynamicParamOptions;
  void bindSlotImage(const QString& slotKey, const QString& attachmentId);
  void resetSkillParamValues();
  // The file's text when it is a regular file of at most mentionedFileByteLimit bytes in UTF-8.
  static std::optional<QString> mentionedFileContent(const QString& path);

  // ---- The input assist's undo pill (shown while its original is set) ---------------------
  AssistUndo assistUndo;
  void dismissAssistUndo();

  // ---- Drafts' bookkeeping ---------------------------------------------------------------
  std::optional<QString> draftOwnerSessionId;
  QString lastInjectedDraft;

 Q_SIGNALS:
  void placeholderChanged();
  void isPendingChanged();
  // A turn is about to leave for the current session; what it reads must be in place now.
  void turnAboutToDispatch();
  // The turn went to the engine (the composer is empty again).
  void turnDispatched(const QString& text, const QList<MessageAttachment>& attachments);
  // Another session is shown, or the identity changed: open lists belong to the old one.
  void sessionSwitched();
  // A prompt picked on the empty chat is in the input, ready to send or edit.
  void promptFilled();

 private:
  void onInputTextChange();
  // `typed` is the input the turn was made from: the composer is cleared of it when the turn
  // goes, keeping what the user added while a session was being created.
  // `taken` are the pending attachments the turn was made from, when they differ from the
  // ones it carries (downloaded asset images); they leave the composer with it.
  void sendOrCreateSession(const QString& text, const Attachments& attachments,
                           const QString& typed, const Attachments& taken = {});
  void dispatchTurn(const QString& text, const Attachments& attachments, const QString& typed,
                    const Attachments& taken = {});
  void appendAttachment(const MessageAttachment& attachment);
  std::optional<QString> effectiveSessionFolder() const;
  void pickGreeting();
  QString officeRecoveryKey(const QString& sessionId) const;
  Attachments attachmentsFromImages(const QList<MessageImage>& images);
  static QList<MessageImage> imagesOf(const Attachments& attachments);
  void log(const QString& tag, const QString& message, bool warn = false) const;

  Environment env_;
  // A session is being created for a send; another send waits for it.
  bool creatingSession_ = false;
  // The turn's referenced assets are downloading; another send waits for them.
  bool resolvingAssets_ = false;
  // What a stashed attachment had beyond its record (preview, asset reference), by id, so a
  // restored draft shows it as it was.
  QHash<QString, MessageAttachment> stashedAttachments_;
};
