#include "office/presentation/PPTService.h"

#include "api/DomainError.h"
#include "api/FeishuDocResult.h"
#include "api/ServerlessAPIClient.h"
#include "api/WebDocResult.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/MainThreadCheck.h"
#include "core/TrimSpacesAndTabs.h"
#include "office/presentation/DeckPage.h"
#include "office/presentation/PPTSessionStore.h"
#include "office/presentation/PresentationReaders.h"
#include "state/FeatureConfigService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace {

const QString kGenerationMarker = QStringLiteral("📊 开始生成 PPT...");
const QString kFailurePrefix = QStringLiteral("❌ ");

QString firstLine(const QString& text) {
  const QString trimmed = text.trimmed();
  const qsizetype end = trimmed.indexOf(u'\n');
  return end < 0 ? trimmed : trimmed.left(end);
}

std::optional<QString> readTextFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return QString::fromUtf8(file.readAll());
}

}  // namespace

PPTService::PPTService(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
  env_.server.attachChat(this, this);
}

PPTService::~PPTService() {
  cancelStream();
}

bool PPTService::isGenerating() const {
  return phase() == PPTPhase::chatting || phase() == PPTPhase::generating ||
         phase() == PPTPhase::modifying;
}

void PPTService::cancelStream() {
  if (currentStream_) currentStream_->cancel();
  currentStream_.clear();
}

void PPTService::appendMessage(const PPTChatMessage& message) {
  QList<PPTChatMessage> list = messages();
  list.append(message);
  setMessages(list);
}

// ---- The chat ---------------------------------------------------------------------------------

void PPTService::sendMessage(const QString& text) {
  VELTO_EXPECT_MAIN_THREAD();
  if (isGenerating()) return;
  const QString trimmed = trimmedSpacesAndTabs(text);
  // A turn of blanks and line breaks alone is never sent: it would show as an empty bubble.
  if (trimmed.trimmed().isEmpty()) return;
  setCanRetryReply(false);
  appendMessage(PPTChatMessage::make(PPTChatMessage::Role::user, trimmed));
  using namespace PresentationReaders;
  if (phase() == PPTPhase::planning) {
    if (const auto document = feishuDocLink(trimmed)) {
      readFeishuDocument(*document, trimmed);
    } else if (const auto link = extractWebLink(trimmed)) {
      readWebLink(*link, trimmed);
    } else if (isGenerateIntent(trimmed)) {
      const QList<PPTChatMessage> all = messages();
      QString transcript = buildTranscript(all.mid(0, all.size() - 1));
      // An intent sent first carries the request itself: the deck is made from it.
      if (transcript.isEmpty()) transcript = buildTranscript(all);
      startGeneration(transcript, requestedPageCount(all));
    } else {
      streamChatReply(trimmed, std::nullopt);
    }
    return;
  }
  if (phase() == PPTPhase::reviewing) {
    QList<PPTChatMessage> kept;
    for (const PPTChatMessage& message : messages())
      if (!message.isSystem && !message.isInitialGeneration && !message.isFailure())
        kept.append(message);
    startGeneration(buildTranscript(kept), requestedPageCount(kept));
  }
}

QString PPTService::buildTranscript(const QList<PPTChatMessage>& list) const {
  return PPTChatMessage::transcript(list, enrichedFirstUserMessage_);
}

void PPTService::stopGeneration() {
  VELTO_EXPECT_MAIN_THREAD();
  cancelStream();
  QList<PPTChatMessage> list = messages();
  if (!list.isEmpty() && list.last().role == PPTChatMessage::Role::assistant &&
      list.last().isStreaming)
    list.removeLast();
  if (htmlContent()) {
    setMessages(list);
    setPhase(PPTPhase::reviewing);
    return;
  }
  list.removeIf([](const PPTChatMessage& message) {
    return message.role == PPTChatMessage::Role::user && message.text == kGenerationMarker;
  });
  setMessages(list);
  setPhase(PPTPhase::planning);
}

void PPTService::resetSession() {
  VELTO_EXPECT_MAIN_THREAD();
  cancelStream();
  setMessages({});
  setHtmlContent(std::nullopt);
  setCurrentSlideIndex(0);
  setTotalSlides(0);
  setPhase(PPTPhase::planning);
  setErrorMessage(std::nullopt);
  setCanRetryReply(false);
  sessionTitle_.reset();
  enrichedFirstUserMessage_.reset();
  setOpenSession(QUuid::createUuid());
  setSelectedTheme(PPTRemoteTheme::swiss());
  setIsSwissActive(false);
  setShowSessionHistory(false);
}

void PPTService::replaceMessageText(const QUuid& id, const QString& text) {
  QList<PPTChatMessage> list = messages();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const PPTChatMessage& message) { return message.id == id; });
  if (found == list.end()) return;
  found->text = text;
  found->isStreaming = false;
  setMessages(list);
}

void PPTService::loadSession(const PPTSessionSummary& summary) {
  VELTO_EXPECT_MAIN_THREAD();
  cancelStream();
  setErrorMessage(std::nullopt);
  setCanRetryReply(false);
  setHtmlContent(std::nullopt);
  enrichedFirstUserMessage_.reset();
  setOpenSession(summary.id);
  sessionTitle_ = summary.title;
  QList<PPTChatMessage> restored;
  for (const StoredMessage& stored : summary.messages)
    restored.append(PPTChatMessage::make(stored.role == QLatin1String("user")
                                             ? PPTChatMessage::Role::user
                                             : PPTChatMessage::Role::assistant,
                                         stored.text));
  setMessages(restored);
  setCurrentSlideIndex(0);
  setTotalSlides(summary.slideCount);
  setPhase(PPTPhase::planning);
  const QString deckPath = env_.store.paths().dir + u'/' +
                           PresentationRecords::uuidText(summary.id) + QStringLiteral(".html");
  runInBackground(
      BackgroundPool::ui, this, [deckPath] { return readTextFile(deckPath); },
      [this, summary](std::optional<QString> deck) { applyLoadedDeck(summary, deck); });
}

void PPTService::applyLoadedDeck(const PPTSessionSummary& summary,
                                 const std::optional<QString>& deck) {
  // The user opened another session or started a new one meanwhile.
  if (currentSessionId_ != summary.id) return;
  setHtmlContent(std::nullopt);
  setSelectedTheme(PPTRemoteTheme::swiss());
  if (summary.engine != QStringLiteral("swiss")) {
    setIsSwissActive(false);
    setPhase(PPTPhase::planning);
    return;
  }
  setIsSwissActive(true);
  setPhase(deck ? PPTPhase::reviewing : PPTPhase::planning);
  const std::optional<QString> input =
      readTextFile(env_.store.paths().dir + u'/' + PresentationRecords::uuidText(summary.id) +
                   QStringLiteral(".input.md"));
  if (input && !input->isEmpty()) enrichedFirstUserMessage_ = *input;
  if (deck) env_.deckPage.loadDeck(*deck, summary.id);
}

void PPTService::recordChat() {
  env_.store.saveChat(currentSessionId_,
                      PPTChatRecord{messages(), sessionTitle_, htmlContent(), totalSlides()});
}

// ---- One requirement-chat turn ------------------------------------------------------------

QString PPTService::systemPrompt(const std::optional<QString>& instruction) {
  const QString base =
      QStringList{
          QStringLiteral("你是 PPT 创作助手，帮助用户明确演示文稿的主题、结构和内容。"),
          QStringLiteral("用简短对话（每次不超过 120 字）了解用户需求。"),
          QStringLiteral("不要生成 HTML 或代码，只进行需求确认。"),
          QStringLiteral("⚠️ "
                         "不要询问风格、配色或主题——用户已在界面的主题选择器中选定，无需再问。"),
          QStringLiteral("当了解到足够信息后，主动总结需求并提示用户点击「确认生成」按钮。")}
          .join(u'\n');
  if (!instruction || instruction->isEmpty()) return base;
  return base + QStringLiteral("\n\n[本次说明] ") + *instruction;
}

QString PPTService::friendlyQuotaMessage(const QString& text) {
  if (text.contains(QStringLiteral("配额已用完")) ||
      text.contains(QStringLiteral("quota_exceeded"), Qt::CaseInsensitive))
    return QStringLiteral(
        "今日 AI Token 配额已用完，PPT 生成需要消耗 Token，请明日再试（PPT 剩余次数不受影响）");
  return text;
}

PPTService::Entries PPTService::requestEntries(const QString& content) const {
  QList<std::pair<QString, QString>> entries;
  bool firstUserSeen = false;
  for (const PPTChatMessage& message : messages()) {
    if (!message.takesPart()) continue;
    const bool user = message.role == PPTChatMessage::Role::user;
    const QString role = user ? QStringLiteral("user") : QStringLiteral("assistant");
    QString text = message.text;
    if (user && !firstUserSeen) {
      firstUserSeen = true;
      if (enrichedFirstUserMessage_) text = *enrichedFirstUserMessage_;
    }
    if (!entries.isEmpty() && entries.last().first == role)
      entries.last().second += u'\n' + text;
    else
      entries.append({role, text});
  }
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    if (entry->first != QLatin1String("user")) continue;
    entry->second = content;
    break;
  }
  Entries result;
  for (const auto& [role, text] : entries)
    result.append(QJsonObject{{QStringLiteral("role"), role}, {QStringLiteral("content"), text}});
  return result;
}

void PPTService::streamChatReply(const QString& content,
                                 const std::optional<QString>& instruction) {
  VELTO_EXPECT_MAIN_THREAD();
  setPhase(PPTPhase::chatting);
  setErrorMessage(std::nullopt);
  setCanRetryReply(false);
  lastTurn_ = {content, instruction};
  const Entries entries = requestEntries(content);
  const PPTChatMessage reply =
      PPTChatMessage::make(PPTChatMessage::Role::assistant, {}, false, true);
  appendMessage(reply);
  const QUuid replyId = reply.id;
  streamFromDeDirod(
      systemPrompt(instruction), entries, requirementMaxTokens,
      DeDirodStream::Callbacks{
          .onChunk = guarded(
              this, [this, replyId](const QString& piece) { appendReplyChunk(replyId, piece); }),
          .onComplete = guarded(this, [this, replyId] { finishReply(replyId); }),
          .onError =
              guarded(this, [this, replyId](const PPTError& error) { failReply(replyId, error); }),
          .onUsage = {}});
}

void PPTService::streamFromDeDirod(const QString& prompt, const Entries& entries, int maxTokens,
                                   DeDirodStream::Callbacks callbacks) {
  const std::optional<QNetworkRequest> request = DeDirodStream::eventsRequest(env_.stream.endpoint);
  if (!request) {
    postToMain(this, [onError = callbacks.onError] {
      onError(PPTError{-1, QStringLiteral("服务地址未配置")});
    });
    return;
  }
  const QJsonObject body =
      DeDirodStream::turnBody(entries, maxTokens, prompt, QStringLiteral("ppt"));
  AppLogger::shared().log(QStringLiteral("PPT"),
                          QStringLiteral("→ server ") + request->url().toString() +
                              QStringLiteral(" maxTokens=") + QString::number(maxTokens));
  cancelStream();
  currentStream_ =
      DeDirodStream::post(env_.stream, *request, QJsonDocument(body).toJson(QJsonDocument::Compact),
                          std::move(callbacks));
}

void PPTService::appendReplyChunk(const QUuid& replyId, const QString& piece) {
  QList<PPTChatMessage> list = messages();
  for (PPTChatMessage& message : list) {
    if (message.id != replyId) continue;
    message.text += piece;
    setMessages(list);
    return;
  }
}

void PPTService::finishReply(const QUuid& replyId) {
  QList<PPTChatMessage> list = messages();
  for (PPTChatMessage& message : list) {
    if (message.id != replyId) continue;
    message.isStreaming = false;
    if (message.text.isEmpty()) {
      message.text = QStringLiteral("❌ 服务无响应，请稍后重试");
      setMessages(list);
      setPhase(PPTPhase::planning);
      return;
    }
    setMessages(list);
    break;
  }
  setPhase(PPTPhase::planning);
  recordChat();
}

void PPTService::failReply(const QUuid& replyId, const PPTError& error) {
  const QString shown = friendlyQuotaMessage(error.description);
  QList<PPTChatMessage> list = messages();
  for (PPTChatMessage& message : list) {
    if (message.id != replyId) continue;
    message.isStreaming = false;
    // What a stalled stream sent stays in the chat and its history, and the turn can be retried.
    if (error.stalled && !message.text.trimmed().isEmpty()) {
      setMessages(list);
      setPhase(PPTPhase::planning);
      setErrorMessage(SSEReplyEnd::brokenOffText());
      setCanRetryReply(true);
      recordChat();
      return;
    }
    message.text = kFailurePrefix + shown;
    setMessages(list);
    break;
  }
  setPhase(PPTPhase::planning);
  setErrorMessage(shown);
}

void PPTService::retryReply() {
  VELTO_EXPECT_MAIN_THREAD();
  QList<PPTChatMessage> list = messages();
  if (!canRetryReply() || isGenerating() || list.isEmpty() ||
      list.constLast().role != PPTChatMessage::Role::assistant)
    return;
  list.removeLast();
  setMessages(list);
  const auto [content, instruction] = lastTurn_;
  streamChatReply(content, instruction);
}

// ---- Generation ---------------------------------------------------------------------------

QString PPTService::engineName(const QString& themeKey) {
  if (themeKey == QLatin1String("tolva_engine")) return QStringLiteral("tolva");
  if (themeKey == QLatin1String("brand_engine")) return QStringLiteral("brand");
  return QStringLiteral("swiss");
}

bool PPTService::themeMatchesTask(const PPTRemoteTheme& theme, const ServerPPTTask& task) {
  return engineName(theme.key) == task.style;
}

const PPTRemoteTheme& PPTService::themeForLinkStyle(const std::optional<QString>& style) {
  const QString name = style.value_or(QString()).toLower();
  if (name == QLatin1String("tolva") || name == QLatin1String("course") ||
      name == QStringLiteral("课程"))
    return PPTRemoteTheme::tolva();
  if (name == QLatin1String("brand") || name == QStringLiteral("克制"))
    return PPTRemoteTheme::brand();
  return PPTRemoteTheme::swiss();
}

bool PPTService::serverGenerationEnabled() const {
  const std::optional<FeatureConfig> cached = env_.features.cachedConfig();
  return cached && FeatureConfigService::isEnabled(FeatureKey::officePptServerGen, *cached);
}

void PPTService::confirmGeneration() {
  VELTO_EXPECT_MAIN_THREAD();
  if (isGenerating() || phase() != PPTPhase::planning) return;
  QList<PPTChatMessage> list = messages();
  const auto marker = std::find_if(list.begin(), list.end(), [](const PPTChatMessage& message) {
    return message.role == PPTChatMessage::Role::user && message.text == kGenerationMarker;
  });
  if (marker != list.end()) {
    list.erase(marker, list.end());
    setMessages(list);
  }
  startGeneration(buildTranscript(list), PresentationReaders::requestedPageCount(list));
}

void PPTService::startGeneration(const QString& transcript, std::optional<int> targetPages) {
  VELTO_EXPECT_MAIN_THREAD();
  // Nothing to make a deck from: no request goes out and the chat stays as it is.
  if (transcript.trimmed().isEmpty()) return;
  setIsSwissActive(true);
  setPhase(PPTPhase::reviewing);
  QString title = QStringLiteral("PPT");
  if (sessionTitle_) {
    title = *sessionTitle_;
  } else {
    for (const PPTChatMessage& message : messages()) {
      if (message.role != PPTChatMessage::Role::user) continue;
      title = firstLine(message.text);
      break;
    }
  }
  const QString engine = engineName(selectedTheme().key);
  if (!serverGenerationEnabled()) {
    env_.deckPage.requestGenerate(transcript, title, currentSessionId_, engine,
                                  QStringLiteral("light"), targetPages);
    return;
  }
  env_.server.cancelRunningTasks(currentSessionId_);
  auto completion =
      guarded(this, [this](const std::optional<QString>& taskId, const QString& errorText) {
        handleSubmitResult(taskId, errorText);
      });
  const auto request =
      env_.server.taskRequest(QStringLiteral("/api/ppt/tasks"), ServerPPTService::requestTimeout);
  if (!request) {
    env_.server.submitFailed(QStringLiteral("服务地址未配置"), completion);
    return;
  }
  const QJsonObject body{
      {QStringLiteral("source_text"), transcript},
      {QStringLiteral("title"), title},
      {QStringLiteral("style"), engine},
      {QStringLiteral("variant"), QStringLiteral("light")},
      {QStringLiteral("theme"), QStringLiteral("ikb")},
      {QStringLiteral("target_pages"), targetPages.value_or(0)},
      {QStringLiteral("session_id"), PresentationRecords::uuidText(currentSessionId_)}};
  env_.server.submit(*request, QJsonDocument(body).toJson(QJsonDocument::Compact), engine,
                     transcript, currentSessionId_, completion);
}

void PPTService::handleSubmitResult(const std::optional<QString>& taskId,
                                    const QString& errorText) {
  if (taskId) return;
  setPhase(PPTPhase::planning);
  setIsSwissActive(false);
  setErrorMessage(errorText);
}

void PPTService::setOpenSession(const QUuid& id) {
  if (id == currentSessionId_) return;
  currentSessionId_ = id;
  Q_EMIT currentSessionIdChanged();
}

void PPTService::showDeckSession(const QUuid& sessionId) {
  setOpenSession(sessionId);
  setIsSwissActive(true);
  setPhase(PPTPhase::reviewing);
  setErrorMessage(std::nullopt);
}

void PPTService::openServerTask(const ServerPPTTask& task) {
  VELTO_EXPECT_MAIN_THREAD();
  const std::optional<QUuid> id = PresentationRecords::parseUuid(task.sessionId);
  if (!id) return;
  cancelStream();
  setHtmlContent(std::nullopt);
  enrichedFirstUserMessage_.reset();
  setMessages({});
  sessionTitle_ = task.title.isEmpty() ? std::nullopt : std::optional(task.title);
  setTotalSlides(task.pageCount);
  setCurrentSlideIndex(0);
  const QList<PPTRemoteTheme> themes = availableThemes();
  const auto theme = std::find_if(themes.begin(), themes.end(), [&](const PPTRemoteTheme& t) {
    return themeMatchesTask(t, task);
  });
  setSelectedTheme(theme != themes.end() ? *theme : PPTRemoteTheme::swiss());
  showDeckSession(*id);
  if (ServerPPTTask::isRunning(task.status))
    env_.server.watchTask(task.taskId, id);
  else if (task.hasDeck)
    env_.server.fetchDeck(task.taskId, id, true);
}

void PPTService::resumeSwissGeneration() {
  VELTO_EXPECT_MAIN_THREAD();
  setSelectedTheme(PPTRemoteTheme::swiss());
  setIsSwissActive(true);
  setPhase(PPTPhase::reviewing);
  env_.deckPage.resumeGeneration();
  if (const std::optional<QUuid> page = env_.deckPage.pageSessionId()) setOpenSession(*page);
}

void PPTService::startFromLink(const QString& text, const std::optional<QString>& style) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return;
  resetSession();
  setSelectedTheme(themeForLinkStyle(style));
  setSelectedCapabilityId(QStringLiteral("ppt_generate"));
  startGeneration(trimmed, PresentationReaders::parsePageCount(trimmed));
}

void PPTService::startServerTaskFromLink(const QString& text, const std::optional<QString>& style,
                                         const std::optional<QString>& outlineRef) {
  VELTO_EXPECT_MAIN_THREAD();
  const QString trimmed = text.trimmed();
  const bool hasOutline = outlineRef && !outlineRef->isEmpty();
  if (trimmed.isEmpty() && !hasOutline) return;
  resetSession();
  setSelectedTheme(themeForLinkStyle(style));
  setSelectedCapabilityId(QStringLiteral("ppt_generate"));
  setPendingInputDraft(trimmed);
  if (!hasOutline) return;
  env_.client.fetchPPTOutline(*outlineRef,
                              guarded(this, [this](const std::optional<QString>& outline) {
                                applyFetchedOutline(outline);
                              }));
}

void PPTService::applyFetchedOutline(const std::optional<QString>& outline) {
  if (!outline || outline->isEmpty()) return;
  postToMain(this, [this, text = *outline] { setPendingInputDraft(text); });
}

// ---- Source readers ------------------------------------------------------------------------

QUuid PPTService::addReadingNotice(const QString& text) {
  setPhase(PPTPhase::chatting);
  const PPTChatMessage notice = PPTChatMessage::make(PPTChatMessage::Role::assistant, text, true);
  appendMessage(notice);
  return notice.id;
}

template <typename Document>
std::function<void(const std::variant<Document, DomainError>&)> PPTService::whileInSession(
    std::function<void(const std::variant<Document, DomainError>&)> apply) {
  // A document read for a session the user has left is not applied to the new one.
  const auto inSession = [session = currentSessionId_](const PPTService& service) {
    return service.currentSessionId_ == session;
  };
  return guarded(
      this, inSession,
      [this, apply = std::move(apply)](const std::variant<Document, DomainError>& result) {
        setPhase(PPTPhase::planning);
        apply(result);
      });
}

void PPTService::readFeishuDocument(const QString& address, const QString& userText) {
  VELTO_EXPECT_MAIN_THREAD();
  const QUuid noticeId = addReadingNotice(QStringLiteral("📄 检测到飞书云文档，正在读取内容..."));
  env_.client.readFeishuDoc(
      address, whileInSession<FeishuDocResult>([this, noticeId, userText](const auto& result) {
        if (const auto* error = std::get_if<DomainError>(&result)) {
          replaceMessageText(
              noticeId,
              QStringLiteral("❌ 文档读取失败：") + error->description +
                  QStringLiteral("\n\n你可以直接粘贴文档内容，或描述 PPT 的主题和需求。"));
          return;
        }
        const FeishuDocResult& document = std::get<FeishuDocResult>(result);
        applySourceText(noticeId, userText, document.title, document.charCount, document.content,
                        false);
      }));
}

void PPTService::readWebLink(const QString& address, const QString& userText) {
  VELTO_EXPECT_MAIN_THREAD();
  const QUuid noticeId = addReadingNotice(QStringLiteral("🔗 检测到网页链接，正在读取内容..."));
  env_.client.readWebPage(
      address, whileInSession<WebDocResult>([this, noticeId, userText](const auto& result) {
        const QString unreadable =
            QStringLiteral("❌ 这个链接暂时读不了，你可以把要点贴进来，或描述 PPT 的主题和需求。");
        if (const auto* error = std::get_if<DomainError>(&result)) {
          AppLogger::shared().writeLine(
              AppLogger::Level::warn, QStringLiteral("PPT"),
              QStringLiteral("[fetchWebContent] failed: ") + error->description, {});
          replaceMessageText(noticeId, unreadable);
          return;
        }
        const WebDocResult& page = std::get<WebDocResult>(result);
        if (page.content.isEmpty()) {
          replaceMessageText(noticeId, unreadable);
          return;
        }
        applySourceText(noticeId, userText, page.title, page.charCount, page.content, true);
      }));
}

void PPTService::applySourceText(const QUuid& noticeId, const QString& userText,
                                 const QString& title, qint64 charCount, const QString& content,
                                 bool webPage) {
  replaceMessageText(noticeId, QStringLiteral("✅ 已读取《") + title + QStringLiteral("》，共 ") +
                                   QString::number(charCount) +
                                   QStringLiteral(" 字。正在理解内容..."));
  sessionTitle_ = title.isEmpty()
                      ? std::nullopt
                      : std::optional(QStringLiteral("《") + title + QStringLiteral("》PPT"));
  recordChat();
  const QString enriched = userText + QStringLiteral("\n\n---\n") +
                           (webPage ? QStringLiteral("【网页原文（请基于此内容制作 PPT）】")
                                    : QStringLiteral("【文档原文（请基于此内容制作 PPT）】")) +
                           u'\n' + content;
  enrichedFirstUserMessage_ = enriched;
  const QString instruction = webPage ? QStringLiteral("用户提供了网页《") + title +
                                            QStringLiteral(
                                                "》作为 PPT 内容来源。请先用 1-2 "
                                                "句话确认你理解了页面主题，再提一个最关键的问题（如"
                                                "受众、场景或页数），不要一次列出所有问题。")
                                      : QStringLiteral("用户提供了飞书文档《") + title +
                                            QStringLiteral(
                                                "》作为 PPT 内容来源。请先用 1-2 "
                                                "句话确认你理解了文档主题，再提一个最关键的问题（如"
                                                "受众、场景或页数），不要一次列出所有问题。");
  streamChatReply(enriched, instruction);
}
