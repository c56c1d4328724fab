#pragma once

#include "chat/engine/ChatStreamRequest.h"
#include "chat/engine/ChatTurnInput.h"
#include "chat/engine/FolderFileIndex.h"
#include "chat/engine/MessageAttachment.h"
#include "chat/engine/ProjectSnapshotHandle.h"
#include "chat/engine/ThinkingStep.h"
#include "chat/engine/TurnSendOptions.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

class ConfirmCards;
class DeadlineRequests;
class EngineClock;
class OfficeSendSteps;
class QUrl;
class RoundKeeper;
class ServiceAddresses;
class ShownSessionWrites;
class SignedInIdentity;
class TurnContext;
class TurnEnds;
class TurnHistory;
class WebSocketChatService;
class WorkOwnership;
struct FolderCheckOutcome;

// A user's turn from the send to its request, one step after the other in the order they are
// written here: the send begins (the office gate, the options), the turn opens (its bubbles and
// live round), the local turn's folder snapshot starts beside it, the memory block comes, the
// local turn's folder check runs, the attachments upload and the request goes out. Every wait
// continues with the next step; a turn whose round ended meanwhile goes no further. Part of the
// engine, on the main thread, over the engine's round registry and ports.
class TurnPipeline {
 public:
  using Agent = ChatTurnInput::Agent;
  using UploadedURLs = QHash<QString, QString>;

  // The values a turn carries from step to step.
  struct Turn {
    Agent agent = Agent::server;
    QString text;
    QList<MessageAttachment> attachments;
    QString msgId;
    std::optional<QString> sessionId;
    QString memory;
    std::optional<QString> folderContext;  // the local turn's, after its folder check
  };

  // What the pipeline calls of the engine's inside, one slice each.
  struct Core {
    EngineClock& clock;
    WorkOwnership& work;
    ShownSessionWrites& shown;
    SignedInIdentity& identity;
    ServiceAddresses& service;
    DeadlineRequests& requests;
    OfficeSendSteps& office;
    TurnContext& context;
    TurnHistory& history;
    ConfirmCards& cards;
    TurnEnds& ends;
  };

  TurnPipeline(WebSocketChatService& engine, const Core& core, RoundKeeper& rounds);

  // 0. While the service makes a session the chat shows once it is made (a new conversation),
  // a turn sent meanwhile waits for it. Sent at once it went to the session shown before,
  // which the new one replaced on screen a moment later, or nowhere when none was shown: the
  // user saw an empty new conversation and the words were gone.
  struct WaitingTurn {
    std::optional<Agent> agent;  // none: the agent of the session it goes out in
    QString text;
    QList<MessageAttachment> attachments;
    bool skipOfficeGate = false;
    TurnSendOptions options;
  };
  // A session is being made; the ticket names its create when it ends.
  quint64 beginSessionCreation();
  bool isMakingSession() const { return !creations_.isEmpty(); }
  // True when `turn` is kept to go out once no session is being made.
  bool waitForNewSession(WaitingTurn& turn);
  // The create of `ticket` ended (`made`: its session is shown now). Once no other create is
  // under way, the turns that waited, and whether any of the creates they waited for made its
  // session; nothing for a ticket the reset forgot.
  struct WaitedTurns {
    QList<WaitingTurn> turns;
    bool sessionMade = false;
  };
  WaitedTurns endSessionCreation(quint64 ticket, bool made);

  // The turn of the shown session to `agent`, with the `options` the composer gave it;
  // `skipOfficeGate` when the office send replays a turn it held back.
  void send(Agent agent, const QString& text, const QList<MessageAttachment>& attachments,
            bool skipOfficeGate, TurnSendOptions options);

  // 1. The office gate, which may hold the send back with its options, the options it goes with
  // (a replayed turn's are those its preparation kept) and the end of a stale stream of its
  // session.
  struct SendStart {
    QString sessionId;
    TurnSendOptions options;
  };
  std::optional<SendStart> beginSend(Agent agent, const QString& text,
                                     const QList<MessageAttachment>& attachments,
                                     bool skipOfficeGate, TurnSendOptions options);
  // 2. Refused while the session (or, for the local agent, its project) streams; else the
  // user's message, the reply's placeholder and the live round.
  std::optional<Turn> admitTurn(Agent agent, SendStart start, const QString& text,
                                const QList<MessageAttachment>& attachments);
  // 3. The local turn's folder copy, off the main thread, kept under the message while its
  // round is live.
  void takeTurnSnapshot(const QString& folder, const QString& sessionId, const QString& msgId);
  void keepSnapshot(const std::optional<ProjectSnapshotHandle>& snapshot, const QString& sessionId,
                    const QString& msgId);
  // 4. The memory block; nothing follows when the identity that started the turn left.
  void fetchMemory(Turn turn);
  // 5. The local turn's folder index refreshed, with the "check_folder_changes" step on the
  // reply bubble.
  void checkFolder(Turn turn);
  void finishFolderCheck(const QString& folder, const FolderCheckOutcome& outcome,
                         const QString& stepId, Turn turn);
  // 6. The attachments that carry bytes go to object storage; the request waits for them, or
  // the turn ends with the quota's or the video's text.
  void uploadAttachments(Turn turn);
  // 7. The request, with the history the engine holds of the session (else its file, read off
  // the main thread), built and posted, unless the round is no longer the session's live one.
  void request(const Turn& turn, const UploadedURLs& uploaded);
  // A turn's request as built, with the number of messages it carries.
  struct ChatTurnRequest {
    ChatStreamRequest stream;
    qsizetype messageCount = 0;
  };
  // Completes `input` (its history as given) with what the engine and its neighbours hold for
  // the turn (taking the session's one-shot office context, skill options and confirmation
  // continuation) and builds the request to `url`.
  ChatTurnRequest chatTurnRequest(ChatTurnInput input, const QUrl& url);

  // ---- The send's named entry points ----------------------------------------------------
  // Each runs one step above for a turn given by its values, as the send's callers name it:
  // the local turn's folder check (5), then its upload (6) and request (7), and the server
  // turn's upload and request; the snapshot's is takeTurnSnapshot (3). The steps themselves
  // call each other; no area outside the engine calls these.
  struct LocalTurn {
    QString text;
    QList<MessageAttachment> attachments;
    QString msgId;
    std::optional<QString> sessionId;
    QString memory;
  };
  void checkFolderChanges(const QString& memory, const QString& sessionId, const QString& msgId,
                          const QString& text, const QList<MessageAttachment>& attachments);
  void uploadAttachmentsThenSendLocal(const LocalTurn& turn,
                                      const std::optional<QString>& folderContext);
  void runLocalAgentTurn(const LocalTurn& turn, const std::optional<QString>& folderContext,
                         const UploadedURLs& uploaded);
  void uploadAttachmentsThenSendServer(const QString& text,
                                       const QList<MessageAttachment>& attachments,
                                       const QString& msgId, const QString& sessionId,
                                       const QString& memory);
  void dispatchToServerAgent(const QString& text, const QList<MessageAttachment>& attachments,
                             const QString& msgId, const QString& sessionId, const QString& memory,
                             const UploadedURLs& uploaded);

  // The reset's part: the folder indexes, the creates under way and the turns that waited for
  // them (the previous identity's) are forgotten.
  void clear();

 private:
  bool refuseLocalSend(const QString& sessionId);
  // The shown steps, with the folder check's, and the reply bubble's copy of them.
  void showFolderCheckSteps(const QList<ThinkingStep>& steps, const QString& msgId);
  void post(const Turn& turn, const UploadedURLs& uploaded, const QList<ChatMessage>& history);
  void requestServer(const Turn& turn, const UploadedURLs& uploaded,
                     const QList<ChatMessage>& history);
  void requestLocal(const Turn& turn, const UploadedURLs& uploaded,
                    const QList<ChatMessage>& history);

  WebSocketChatService& engine_;
  Core core_;
  // The round a step opens, starts and watches.
  RoundKeeper& rounds_;
  // The last index built per folder (as the conversation names it).
  QHash<QString, FolderFileIndex> fileIndexCache_;
  // The creates under way, the turns waiting for them and whether one of them made its session.
  QSet<quint64> creations_;
  quint64 lastCreation_ = 0;
  QList<WaitingTurn> waiting_;
  bool madeWhileWaiting_ = false;
};
