#pragma once

#include "chat/engine/ChatMessage.h"
#include "chat/engine/MessageAttachment.h"
#include "core/Port.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AppState;
class ChatImagePreview;
class ConversationService;
class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QTimer;
class KitButton;
class QToolButton;
class ThemeManager;
class WebSocketChatService;

// The office workspace, as the small chat window shows its files menu above the composer.
class ChatWindowOffice {
 public:
  virtual ~ChatWindowOffice() = default;
  // The menu as a child of `parent`; none leaves the row empty.
  virtual QWidget* makeOfficeFilesMenu(QWidget* parent) = 0;
};

// No office workspace: the row stays empty.
class NoChatWindowOffice : public ChatWindowOffice {
 public:
  QWidget* makeOfficeFilesMenu(QWidget*) override { return nullptr; }
};

// The small chat window's neighbours above the chat, made with the feature services and bound
// by the wiring.
struct ChatWindowNeighbours {
  Port<ChatWindowOffice, NoChatWindowOffice> office{"chatWindow.office"};
};

// The content of the small chat window opened from the menu bar: the shown session's
// messages in the chat's message list, taken to its end when a message arrives (at once) or the
// last one changes (0.1 s after the latest change), the office files row, and a compact composer
// with picked, pasted and dropped attachments and a send button that stops a running reply.
// Without a session the list and the composer give way to "请先新建或选择一个会话" with the
// means to do it: a 新会话 button that creates a session (the chat then shows it) and the
// newest few of the sessions the app holds, each opening on a click. The lightbox shows over it
// while the shared preview holds an image.
class ChatWindowView : public QWidget {
  Q_OBJECT

 public:
  struct Environment {
    WebSocketChatService& engine;
    // The sessions the window starts or picks one from while it shows none.
    ConversationService& conversations;
    AppState& state;
    const ThemeManager& theme;
    ChatImagePreview& preview;
    // Makes the message list once; the app passes the chat's own list, which follows the engine,
    // keeps widgets only for the rows near its viewport and redraws a row only when its message
    // changed, so a streaming reply costs the same in a long session as in a short one.
    std::function<QWidget*(QWidget* parent)> makeList;
    // Takes that list to its newest message.
    std::function<void(QWidget* list)> scrollListToBottom;
    // Presents the lightbox over a view (the app's presenter with its save and design actions).
    std::function<void(QWidget* host)> presentLightbox;
    // The MIME type of a file by its extension.
    std::function<QString(const QString& path)> mimeType;
    // The video limit's message for a file that breaks it, else none; and its toast.
    std::function<std::optional<QString>(const QString& path)> videoLimit;
    std::function<void(const QString& message)> showVideoLimitToast;
    // A file this device attached by its path, so the message's card may open it in place.
    std::function<void(const QString& path)> recordLocalAttachment;
    // A window given none has its own, unbound.
    std::shared_ptr<ChatWindowNeighbours> neighbours = std::make_shared<ChatWindowNeighbours>();
    // The file picker; empty when cancelled.
    std::function<QStringList(QWidget* parent)> pickFiles;
  };

  explicit ChatWindowView(Environment environment, QWidget* parent = nullptr);

  static constexpr int scrollDebounceMSecs = 100;
  // How many of the newest sessions the window offers while it shows none.
  static constexpr int recentConversationLimit = 5;

  // ---- What the window shows and does, for the app and tests ----
  QString inputText() const;
  void setInputText(const QString& text);
  const QList<MessageAttachment>& pendingImages() const { return pending_; }
  bool canSend() const;
  void send();
  void stop();
  void attachFile(const QString& path, const QByteArray& bytes);
  void addPNGImage(const QByteArray& png);
  void pasteImage(const QImage& image);
  // A file handed in by paste, drop or the picker: the video limit, then its bytes.
  void takeFile(const QString& path);
  void removePendingImage(const QString& id);
  // The appearance hook: connect when not connected, take a waiting draft.
  void onAppear();
  bool scrollPending() const;
  QWidget* list() const { return list_; }
  QWidget* contextBanner() const { return banner_; }
  QWidget* composerBox() const { return composer_; }
  QWidget* sessionPlaceholder() const { return placeholder_; }
  KitButton* newConversationButton() const { return newConversation_; }
  // The offered sessions' buttons, newest first; each carries its session's id as "sessionId".
  QList<QAbstractButton*> recentConversationButtons() const;
  // Creates a session; the chat shows it once the service made it.
  void startConversation();
  QToolButton* sendButton() const { return sendButton_; }
  std::optional<QString> activeAgentId() const { return activeAgentId_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void followMessages();
  void refreshState();
  void refreshPending();
  void scrollToBottom();
  void scheduleScrollToBottom();
  void pickAttachments();
  void refreshRecent();

  Environment env_;
  std::optional<QString> activeAgentId_;
  QList<MessageAttachment> pending_;
  QString lastText_;
  qsizetype lastCount_ = 0;
  bool appeared_ = false;

  QWidget* banner_;
  QLabel* bannerText_;
  QWidget* list_;
  QWidget* listDivider_;
  QWidget* composer_;
  QWidget* strip_;
  QPlainTextEdit* editor_;
  KitButton* attachButton_;
  QToolButton* sendButton_;
  QWidget* placeholder_;
  KitButton* newConversation_;
  QLabel* recentTitle_;
  QWidget* recent_;
  bool creating_ = false;
  QTimer* scrollDebounce_;
};
