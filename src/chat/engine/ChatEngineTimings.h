#pragma once

#include <QtGlobal>

#include <chrono>

// Every delay and limit of the chat engine in one place, so that a reader finds them together
// and tests that move a manual clock use the same numbers as the app.
namespace ChatEngineTimings {
using namespace std::chrono_literals;

// Push connection.
inline constexpr std::chrono::milliseconds reconnectDelayStart = 1s;
inline constexpr std::chrono::milliseconds maxReconnectDelay = 30s;
inline constexpr std::chrono::milliseconds backoffReset = 60s;  // after an open that held
// A connection that held open this long reconnects at once when it drops (what the service
// pushes meanwhile is missed); one dropped sooner backs off as a failed open does.
inline constexpr std::chrono::milliseconds openHeldAfter = 1s;
inline constexpr std::chrono::milliseconds pingInterval = 8s;
inline constexpr std::chrono::milliseconds pendingTasksTimeout = 15s;
inline constexpr std::chrono::milliseconds pushOpenTimeout = 15s;  // handshake; then a drop

// Caches and memory.
inline constexpr std::chrono::seconds sessionCacheTTL = 1800s;
inline constexpr int sessionCacheTrimAbove = 100;  // a longer list keeps only its last ...
inline constexpr int sessionCacheKeepLast = 80;    // ... this many messages
// A reply's text stops growing here (UTF-16 code units: 2 MiB in memory, at most 3 MiB as
// UTF-8); a session's message file drops its oldest messages to stay under its own cap.
inline constexpr qsizetype replyTextCap = qsizetype(1) << 20;
inline constexpr qsizetype sessionCacheFileCap = qsizetype(8) << 20;
inline constexpr std::chrono::seconds memoryFreshness = 300s;
inline constexpr std::chrono::milliseconds memoryFetchTimeout = 5s;
// The engine's memory request gives up after this; memoryFetchTimeout is a task run's wait.
inline constexpr std::chrono::milliseconds memoryRequestTimeout = 8s;

// Watchdogs of running turns.
inline constexpr std::chrono::seconds preflightStallTimeout = 90s;
inline constexpr std::chrono::seconds streamIdleTimeout = 45s;
inline constexpr std::chrono::milliseconds streamIdleTickInterval = 5s;
inline constexpr std::chrono::seconds streamReconcileMinGap = 30s;
inline constexpr int streamReconcileMaxRounds = 40;
inline constexpr std::chrono::milliseconds disconnectReconcileInterval = 8s;
inline constexpr int disconnectReconcileMaxAttempts = 40;

// A retried chat stream request: without progress, and in all.
inline constexpr std::chrono::seconds streamRetryRequestTimeout = 300s;
inline constexpr std::chrono::seconds streamRetryResourceTimeout = 1860s;

// The request to stop a batch of work; the user gets the network text when it passes.
inline constexpr std::chrono::milliseconds batchCancelTimeout = 15s;

// Tool calls: the post of a result, and its retries after a transport failure or a 5xx
// answer (the delay doubles from the first); then the round is left to its watchdogs.
inline constexpr std::chrono::milliseconds toolResultTimeout = 10s;
inline constexpr std::chrono::milliseconds toolResultRetryDelay = 1s;
inline constexpr int toolResultMaxRetries = 3;

// Confirmation cards: confirm, reject and re-propose requests.
inline constexpr std::chrono::milliseconds confirmActionTimeout = 60s;
inline constexpr std::chrono::milliseconds rejectConfirmTimeout = 30s;
inline constexpr std::chrono::milliseconds reproposeActionTimeout = 60s;

// Chat turns, their stream transport and the settlement of rounds.
inline constexpr int streamMaxRetries = 2;
inline constexpr std::chrono::milliseconds streamFirstRetryDelay = 2s;
inline constexpr std::chrono::milliseconds streamLaterRetryDelay = 5s;
inline constexpr qsizetype streamErrorBodyKeep = 4096;  // bytes of a refused stream's body kept
inline constexpr std::chrono::milliseconds roundStatusTimeout = 10s;
inline constexpr std::chrono::milliseconds busyTurnToastDuration = 2s;
inline constexpr std::chrono::milliseconds duplicateRoundNoticeDuration = 5s;
inline constexpr std::chrono::milliseconds projectBusyToastDuration = 2500ms;
// A turn that waited for a new session whose create failed goes back with its toast.
inline constexpr std::chrono::milliseconds newSessionFailedToastDuration = 3s;
// The folder check of a local turn: an index younger than this is the base of an incremental
// check; a walk stops at this depth and file count; git's status lines are cut; the full-text
// search's hits and time.
inline constexpr std::chrono::seconds folderIndexReuseAge = 60s;
inline constexpr int folderWalkMaxDepth = 3;
inline constexpr int folderWalkFileLimit = 300;
inline constexpr int gitStatusLineLimit = 30;
inline constexpr int folderSearchHitLimit = 10;
inline constexpr std::chrono::milliseconds folderSearchBudget = 1500ms;
// The folder's summaries: digests made per refresh, the characters after which no further
// file is taken, the office tool's time, and how much of a file a digest reads.
inline constexpr int summaryDigestAttempts = 8;
inline constexpr qsizetype summaryCharacterBudget = 6000;
inline constexpr std::chrono::milliseconds officeToolTimeout = 4s;
inline constexpr qint64 csvDigestReadBytes = 262'144;
inline constexpr qint64 textDigestReadBytes = 8192;
inline constexpr std::chrono::milliseconds busyRoundNoticeDuration = 8s;
// Attachments go to object storage before the turn: the presign, the bytes, the commit.
inline constexpr std::chrono::milliseconds attachmentPresignTimeout = 20s;
inline constexpr std::chrono::milliseconds attachmentPutTimeout = 180s;
inline constexpr std::chrono::milliseconds attachmentCommitTimeout = 20s;
inline constexpr qint64 videoByteLimit = 209'715'200;  // 200 MiB
// A failed upload sends the attachments inline only while they are this small together; a
// larger request would be refused or stall the stream.
inline constexpr qint64 inlineFallbackByteLimit = 1'048'576;
inline constexpr int videoLimitMegabytes = 200;
inline constexpr int videoLimitMinutes = 10;

// Stream assembly.
inline constexpr std::chrono::milliseconds publishDelay = 33ms;
inline constexpr std::chrono::milliseconds cardFlushDelay = 450ms;
inline constexpr int sentenceReleaseChars = 40;  // a run without a break is released at this length
inline constexpr int heldCardReleaseChars = 48;  // released text after which held cards come out
inline constexpr int toolResultCharLimit = 3000;  // characters of a tool result a step keeps
inline constexpr std::chrono::milliseconds modelFallbackWarningDuration = 4s;

// Task runner: the waits of a run, its stream and the reports.
inline constexpr std::chrono::milliseconds taskPlaceholderWait = 10s;
inline constexpr std::chrono::seconds taskStreamIdleTimeout = 300s;
inline constexpr std::chrono::milliseconds taskStreamWait = 310s;
// A scheduled run's session folder is released at the latest this long after the run began.
inline constexpr std::chrono::milliseconds scheduledFolderSafetyRelease = 2520s;
inline constexpr std::chrono::milliseconds taskResultReportTimeout = 15s;
inline constexpr double taskStartBubbleSeconds = 120;
inline constexpr double taskEndBubbleSeconds = 3;
}  // namespace ChatEngineTimings
