#pragma once

#include "office/OfficeOutcome.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <optional>

class EmbeddedWebHost;
class OfficeEditor;
class OfficeWorkspace;
struct AssetFilePreviewRequest;

// The service's web chat beside one editor, about that document: which chat session is the
// document's, what a turn of the page gets (client headers, capabilities and the document's
// open buffer), the attachments it opens and starting a new chat. Sessions it left stay refused;
// a generation counter makes every answer that outlived a new chat, the account or the chat
// itself fail instead of reaching another session. Main thread.
class OfficeDocumentChat : public QObject {
  Q_OBJECT

 public:
  // `host` shows the page and asks the two handlers; none: a chat without a page.
  OfficeDocumentChat(OfficeWorkspace& workspace, OfficeEditor* editor, EmbeddedWebHost* host,
                     QObject* parent = nullptr);
  ~OfficeDocumentChat() override;

  EmbeddedWebHost* host() const;
  OfficeEditor* editor() const;
  bool visible() const { return visible_; }
  void setVisible(bool visible);
  bool disposed() const { return disposed_; }
  // The chat session the document's chat shows; none until the page names one.
  std::optional<QString> sessionId() const { return sessionId_; }
  int generation() const { return generation_; }
  std::optional<QString> failure() const { return failure_; }

  // "新对话": the page starts a new chat; the session it leaves is refused from then on.
  void startNewChat();
  // Hides the chat and closes its page's chat for good.
  void dispose();

  // What the page's "chat.context" ("context") and "chat.turnContext" ("turn") get.
  void turnContext(const QString& sessionId, const QString& action,
                   std::function<void(OfficeOutcome<QJsonObject>)> done);
  // The page's "chat.file.open": the attachment is fetched and opened beside the document;
  // `done` gets the error text, empty once it opened.
  void openAttachment(const QString& sessionId, const AssetFilePreviewRequest& request,
                      std::function<void(const QString& error)> done);

 Q_SIGNALS:
  void changed();

 private:
  bool current(int generation) const;
  bool attachmentAllowed(int generation, const QString& sessionId) const;
  void bind(const QString& sessionId);

  OfficeWorkspace& workspace_;
  QPointer<OfficeEditor> editor_;
  QPointer<EmbeddedWebHost> host_;
  bool visible_ = false;
  bool disposed_ = false;
  bool switching_ = false;
  int generation_ = 0;
  QSet<QString> retired_;
  std::optional<QString> sessionId_;
  std::optional<QString> failure_;
};
