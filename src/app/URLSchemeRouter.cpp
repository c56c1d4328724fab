#include "app/URLSchemeRouter.h"

#include "api/SceneHallItem.h"
#include "api/ServerlessAPIClient.h"
#include "app/HandoffInflightGate.h"
#include "app/IngestService.h"
#include "app/ShellTargets.h"
#include "app/WindowSnapshot.h"
#include "app/launch/MainWindowManager.h"
#include "chat/engine/ChatEngine.h"
#include "chat/sessions/ContainerService.h"
#include "chat/sessions/ConversationService.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "core/LoggedText.h"
#include "platform/Paths.h"
#include "state/AppState.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

namespace {

const QString kRouterTag = QStringLiteral("Ingest");

// A list as the log writes it: ["a", "b"].
QString quotedList(const QStringList& names) {
  QStringList quoted;
  for (const QString& name : names) quoted << QLatin1Char('"') + name + QLatin1Char('"');
  return QLatin1Char('[') + quoted.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString first8(const QString& text) {
  return text.left(8);
}

}  // namespace

URLSchemeRouter::URLSchemeRouter(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {}

void URLSchemeRouter::log(const QString& message, bool warn) const {
  AppLogger::shared().log(kRouterTag, message,
                          warn ? AppLogger::Level::warn : AppLogger::Level::info);
}

void URLSchemeRouter::bubble(const QString& message, bool info) {
  env_.state.showBubble(message, info ? BubbleColor::info : BubbleColor::warning, 3);
}

void URLSchemeRouter::openMainWindow() {
  env_.windows.openMainWindow();
}

bool URLSchemeRouter::signedIn() const {
  return env_.state.isAuthenticated();
}

void URLSchemeRouter::queue(std::function<void()> step) {
  QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void URLSchemeRouter::later(std::chrono::milliseconds delay, std::function<void()> step) {
  if (env_.after) {
    env_.after(delay, guarded(this, std::move(step)));
    return;
  }
  QTimer::singleShot(delay, this, std::move(step));
}

void URLSchemeRouter::handle(const QUrl& link) {
  const auto request = LinkRequest::parse(link);
  if (request) dispatch(*request);
}

void URLSchemeRouter::dispatch(const LinkRequest::Request& request) {
  using namespace LinkRequest;
  std::visit(
      [this](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, Refused>) {
          log(r.logLine);
        } else if constexpr (std::is_same_v<T, Persona>) {
          queue([this, r] { openPersonaLink(r); });
        } else if constexpr (std::is_same_v<T, TaskBoard>) {
          queue([this, r] { openTaskBoardLink(r); });
        } else if constexpr (std::is_same_v<T, Ingest>) {
          openIngestLink(r);
        } else if constexpr (std::is_same_v<T, Skill>) {
          queue([this, id = r.id] { openSkillLink(id); });
        } else if constexpr (std::is_same_v<T, Presentation>) {
          queue([this, r] { openPresentationLink(r); });
        } else if constexpr (std::is_same_v<T, DataAnalysis>) {
          queue([this, text = r.text] { openDataAnalysisLink(text); });
        } else if constexpr (std::is_same_v<T, DeckExport>) {
          queue([this, r] { exportPresentation(r); });
        } else if constexpr (std::is_same_v<T, Session>) {
          queue([this, id = r.id] { openSessionLink(id); });
        } else if constexpr (std::is_same_v<T, Handoff>) {
          queue([this, r] { startHandoff(r); });
        } else if constexpr (std::is_same_v<T, DeckShare>) {
          shareDeck();
        } else if constexpr (std::is_same_v<T, CloudDoc>) {
          queue([this, id = r.id] {
            // Without an id the document list opens.
            env_.targets.cloudDocs->open(id.value_or(QString()), std::nullopt);
          });
        } else if constexpr (std::is_same_v<T, ReportAuth>) {
          approvePairing(r.code);
        } else if constexpr (std::is_same_v<T, Snapshot>) {
          queue([this, r] { prepareSnapshotLink(r); });
        } else if constexpr (std::is_same_v<T, MyTodos>) {
          queue([this] {
            openMainWindow();
            env_.state.openMyTodos();
            log(QStringLiteral("velto://my-todos 打开我的待办"));
          });
        } else if constexpr (std::is_same_v<T, Assets>) {
          queue([this, r] { openAssetsLink(r); });
        } else if constexpr (std::is_same_v<T, LinkRequest::Theme>) {
          log(QStringLiteral("velto://theme 切换主题 mode=") + r.written);
          queue([this, mode = r.mode] {
            if (env_.applyTheme) env_.applyTheme(mode);
          });
        }
      },
      request);
}

// ---- Persona and task board ----------------------------------------------------------------

QStringList URLSchemeRouter::personaTabs() {
  return {QStringLiteral("tasks"),     QStringLiteral("talk"),     QStringLiteral("teach"),
          QStringLiteral("pelko"),     QStringLiteral("delegate"), QStringLiteral("today"),
          QStringLiteral("calendar"),  QStringLiteral("sources"),  QStringLiteral("understanding"),
          QStringLiteral("workflows"), QStringLiteral("books"),    QStringLiteral("corpus")};
}

std::optional<QString> URLSchemeRouter::fallbackPersonaRoute(const std::optional<QString>& tab) {
  const QString name = tab.value_or(QString()).trimmed().toLower();
  if (name.isEmpty() || name == QStringLiteral("tasks")) return QStringLiteral("/persona");
  if (name == QStringLiteral("delegate"))
    return QStringLiteral("/persona?tab=delegate&view=settings");
  if (personaTabs().contains(name)) return QStringLiteral("/persona?tab=") + name;
  return std::nullopt;
}

std::optional<QString> URLSchemeRouter::personaRoute(const std::optional<QString>& tab) const {
  return env_.targets.personas->routeForTab(tab);
}

void URLSchemeRouter::openPersonaRoute(const QString& route) {
  env_.targets.personas->openPage(route);
}

void URLSchemeRouter::openPersonaLink(const LinkRequest::Persona& request) {
  if (!request.extraNames.isEmpty())
    log(QStringLiteral("velto://persona 参数 ") + quotedList(request.extraNames) +
            QStringLiteral(" 已随原生分身面板退役（面板在网页里），只打开内嵌页"),
        true);
  if (!request.matter.isEmpty()) {
    env_.targets.personas->openMatter(request.matter, false);
    return;
  }
  if (const auto route = personaRoute(request.tab)) {
    log(QStringLiteral("velto://persona tab=") + request.tab.value_or(QStringLiteral("-")) +
        QStringLiteral(" → 内嵌页 ") + *route);
    openPersonaRoute(*route);
    return;
  }
  const QString tab = request.tab.value_or(QString());
  log(QStringLiteral("velto://persona tab=") + tab + QStringLiteral(" 认不出来（网页页签 ") +
          quotedList(personaTabs()) + QStringLiteral("），打开首页"),
      true);
  bubble(QStringLiteral("这个分身链接里的页签「") + tab +
         QStringLiteral("」认不出来，已打开「我的分身」首页"));
  openPersonaRoute(QStringLiteral("/persona"));
}

void URLSchemeRouter::openTaskBoardLink(const LinkRequest::TaskBoard& request) {
  const QString route = env_.state.personaRoutes()->assistantTasksRoute(request.task);
  log(QStringLiteral("velto://") + request.host + QStringLiteral(" task=") +
      request.task.value_or(QStringLiteral("-")) + QStringLiteral(" → 内嵌页 ") + route);
  openMainWindow();
  env_.state.openPelkoTasks(request.task);
}

// ---- Chat and file -------------------------------------------------------------------------

void URLSchemeRouter::openIngestLink(const LinkRequest::Ingest& request) {
  QStringList paths;
  for (const QString& path : request.paths) {
    QString expanded = path;
    if (expanded == QStringLiteral("~") || expanded.startsWith(QStringLiteral("~/")))
      expanded = Paths::home() + expanded.mid(1);
    // A relative path would be read against whatever folder the app runs in.
    if (!QDir::isAbsolutePath(expanded)) {
      log(QStringLiteral("链接里的路径不是绝对路径，忽略 path=") + LoggedText::path(path));
      continue;
    }
    paths << QDir::cleanPath(expanded);
  }
  env_.ingest.ingest(request.text, paths, IngestService::Source::urlScheme);
}

// ---- Skill -----------------------------------------------------------------------------------

URLSchemeRouter::SkillContext URLSchemeRouter::currentSkillContext() const {
  return SkillContext{.token = QUuid::createUuid(),
                      .tenantCode = env_.config.tenantCode(),
                      .tenantUnionId = env_.state.tenantUnionId(),
                      .deviceToken = env_.client.cachedToken(),
                      .sessionId = env_.engine.currentSessionId(),
                      .id = {}};
}

void URLSchemeRouter::openSkillLink(const QString& id) {
  openMainWindow();
  if (!signedIn() || env_.state.isSwitchingTenant()) {
    bubble(QStringLiteral("请先登录并选好团队后再打开技能"));
    return;
  }
  if (id.isEmpty() || id.size() > maxSkillIdLength) {
    bubble(QStringLiteral("这条链接里的技能编号无效"));
    return;
  }
  SkillContext context = currentSkillContext();
  context.id = id;
  latestSkillLinkToken_ = context.token;
  env_.client.fetchSkillDetail(
      id, guarded(this, [this, context](const std::optional<SceneHallItem>& card) {
        QMetaObject::invokeMethod(
            this, [this, context, card] { applySkillDetail(context, card); }, Qt::QueuedConnection);
      }));
}

void URLSchemeRouter::applySkillDetail(const SkillContext& context,
                                       const std::optional<SceneHallItem>& card) {
  // A newer link, another identity or another session: the answer is no longer wanted.
  if (latestSkillLinkToken_ != context.token || !signedIn() || env_.state.isSwitchingTenant())
    return;
  const SkillContext now = currentSkillContext();
  if (now.tenantCode != context.tenantCode || now.tenantUnionId != context.tenantUnionId ||
      now.deviceToken != context.deviceToken || now.sessionId != context.sessionId)
    return;
  if (!card) {
    bubble(QStringLiteral("这个技能不存在或在当前团队不可用"));
    return;
  }
  if (card->locked) {
    bubble(QStringLiteral("该专家尚未开通，请联系管理员在后台授权后使用"));
    return;
  }
  env_.state.closeAllCenters();
  const std::optional<QString> agent = card->isExpert && !card->expertScope.isEmpty()
                                           ? std::optional(card->expertScope)
                                           : std::nullopt;
  env_.conversations.createConversation(std::nullopt, agent,
                                        guarded(this, [this, item = *card](const auto&) {
                                          env_.targets.sceneHall->bringIntoChat(item);
                                        }));
  log(QStringLiteral("velto://skill id=") + context.id + QStringLiteral(" name=") + card->name +
      QStringLiteral(" params=") + QString::number(card->params.size()));
}

// ---- Presentations and data analysis -----------------------------------------------------------

void URLSchemeRouter::openPresentationLink(const LinkRequest::Presentation& request) {
  openMainWindow();
  if (!signedIn()) {
    bubble(QStringLiteral("请先登录后再生成 PPT"));
    return;
  }
  env_.state.closeAllCenters();
  env_.state.setShowingOfficeCenter(true);
  if (!request.prefill) {
    env_.targets.presentations->start(request.text, request.style);
    return;
  }
  // A server deck task costs the user's quota: a link only proposes it.
  const QString shown = request.text.trimmed().isEmpty() ? QStringLiteral("（链接里的大纲）")
                                                         : request.text.trimmed();
  askOnBehalf(
      this, env_.confirm,
      Confirmation{QStringLiteral("生成 PPT"),
                   QStringLiteral("这个链接想用下面的内容开始生成 PPT：\n") + shown,
                   QStringLiteral("开始生成")},
      [this, request] {
        env_.targets.presentations->startOnServer(request.text, request.style, request.outlineRef);
      },
      [this] { log(QStringLiteral("velto://ppt 用户未同意开始生成")); });
}

void URLSchemeRouter::openDataAnalysisLink(const QString& text) {
  openMainWindow();
  if (!signedIn()) {
    bubble(QStringLiteral("请先登录后再使用数据分析"));
    return;
  }
  if (!text.isEmpty()) env_.targets.dataAnalysis->setDraft(text);
  env_.state.closeAllCenters();
  env_.state.setShowingDataAnalysis(true);
}

void URLSchemeRouter::exportPresentation(const LinkRequest::DeckExport& request) {
  const auto logEnd = [this, request](bool ok, const QString& message) {
    log(QStringLiteral("ppt-export ") + request.format + QStringLiteral(" → ") +
        LoggedText::path(request.out) + QStringLiteral(" : ") +
        (ok ? QStringLiteral("ok") : QStringLiteral("fail:") + message));
  };
  const auto path = exportPath(QStringLiteral("ppt-export"), request.out);
  if (!path) return;
  env_.targets.deck->exportTo(request.format.toLower() == QStringLiteral("pdf"), *path,
                              guarded(this, logEnd));
}

void URLSchemeRouter::shareDeck() {
  askOnBehalf(
      this, env_.confirm,
      Confirmation{QStringLiteral("分享幻灯片"),
                   QStringLiteral("这个链接想把当前打开的幻灯片分享出去。要继续吗？"),
                   QStringLiteral("分享")},
      [this] { env_.targets.deck->runScript(QStringLiteral("exportAs('share')")); },
      [this] { log(QStringLiteral("velto://ppt-share 用户未同意分享")); });
}

// ---- Sessions and hand-offs ----------------------------------------------------------------

void URLSchemeRouter::openSessionLink(const QString& id) {
  openMainWindow();
  if (!signedIn()) {
    bubble(QStringLiteral("请先登录后再打开会话"));
    return;
  }
  if (id.isEmpty()) {
    log(QStringLiteral("velto://session 缺 id"));
    bubble(QStringLiteral("这条链接没带会话 id"));
    return;
  }
  openSession(id, false);
}

void URLSchemeRouter::openSession(const QString& sessionId, bool refetched) {
  for (const Conversation& conversation : env_.conversations.conversations()) {
    if (conversation.id != sessionId) continue;
    log(QStringLiteral("velto://session 命中 ") + first8(sessionId));
    env_.conversations.switchConversation(conversation);
    return;
  }
  if (refetched) {
    log(QStringLiteral("velto://session 拉过一次仍找不到 ") + first8(sessionId));
    bubble(QStringLiteral("没找到这个会话（可能不属于当前账号或租户）"));
    return;
  }
  log(QStringLiteral("velto://session 本地没有 ") + first8(sessionId) +
      QStringLiteral("，补拉一次会话列表"));
  env_.conversations.loadConversations();
  later(sessionPollInterval, [this, sessionId] { pollForSession(sessionId, 0.0); });
}

void URLSchemeRouter::pollForSession(const QString& sessionId, double elapsed) {
  const auto& list = env_.conversations.conversations();
  const bool found = std::any_of(list.begin(), list.end(),
                                 [&](const Conversation& c) { return c.id == sessionId; });
  elapsed += 0.3;
  if (found || elapsed >= sessionPollLimitSeconds) {
    openSession(sessionId, true);
    return;
  }
  later(sessionPollInterval, [this, sessionId, elapsed] { pollForSession(sessionId, elapsed); });
}

void URLSchemeRouter::startHandoff(const LinkRequest::Handoff& request) {
  openMainWindow();
  if (!signedIn()) {
    bubble(QStringLiteral("请先登录后再转会话"));
    return;
  }
  if (request.from.isEmpty()) {
    log(QStringLiteral("velto://handoff 缺 from"));
    bubble(QStringLiteral("这条链接没带来源会话"));
    return;
  }
  const QString key = HandoffInflightGate::key(request.from, request.reports);
  const QString reports = quotedList(request.reports);
  if (!env_.handoffGate.enter(key)) {
    log(QStringLiteral("velto://handoff 在途中，忽略重复点击 from=") + first8(request.from) +
        QStringLiteral(" reports=") + reports);
    bubble(QStringLiteral("正在转到普通对话，请稍候"), true);
    return;
  }
  log(QStringLiteral("velto://handoff from=") + first8(request.from) + QStringLiteral(" reports=") +
      reports);
  bubble(QStringLiteral("正在转到普通对话…"), true);
  env_.client.handoffSession(
      request.from, request.reports, guarded(this, [this, key](const HandoffResult& result) {
        const QString id = result.isOk() ? result.value().sessionId : QString();
        const QString title = result.isOk() ? result.value().title : QString();
        const QString failure = result.isOk() ? QString() : result.error().description;
        QMetaObject::invokeMethod(
            this, [this, key, id, title, failure] { finishHandoff(key, id, title, failure); },
            Qt::QueuedConnection);
      }));
}

void URLSchemeRouter::finishHandoff(const QString& key, const QString& sessionId,
                                    const QString& title, const QString& failure) {
  env_.handoffGate.leave(key);
  if (sessionId.isEmpty()) {
    log(QStringLiteral("velto://handoff 失败：") + failure);
    bubble(failure);
    return;
  }
  log(QStringLiteral("velto://handoff 新会话 ") + first8(sessionId) + QStringLiteral(" title ") +
      LoggedText::typed(title));
  openSession(sessionId, false);
}

// ---- Report pairing ------------------------------------------------------------------------

void URLSchemeRouter::approvePairing(const QString& code) {
  askOnBehalf(
      this, env_.confirm,
      Confirmation{QStringLiteral("确认浏览器配对"),
                   QStringLiteral("有网页请求用配对码 ") + code +
                       QStringLiteral(" 连接你的账号。只有在你刚在浏览器里发起配对、"
                                      "且浏览器显示的配对码也是 ") +
                       code + QStringLiteral(" 时才确认。"),
                   QStringLiteral("确认配对")},
      [this, code] { env_.targets.reportPanels->approvePairing(code); },
      [this] { log(QStringLiteral("velto://reportauth 用户未确认配对")); });
}

// ---- Snapshots and exports -----------------------------------------------------------------

bool URLSchemeRouter::isPlainFileName(const QString& name) {
  // Anchored at the very end: a "$" would let a trailing line feed through.
  static const QRegularExpression plain(
      QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9._-]+")));
  return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && plain.match(name).hasMatch();
}

std::optional<QString> URLSchemeRouter::exportPath(const QString& host, const QString& name) const {
  if (!isPlainFileName(name)) {
    log(QStringLiteral("velto://") + host +
            QStringLiteral(" 的 out 只能是导出文件夹里的文件名，已拒绝 out=") +
            LoggedText::path(name),
        true);
    return std::nullopt;
  }
  QDir folder(env_.exportsFolder);
  if (!folder.exists() && !QDir().mkpath(env_.exportsFolder)) {
    log(QStringLiteral("velto://") + host + QStringLiteral(" 导出文件夹建不出来 ") +
            env_.exportsFolder,
        true);
    return std::nullopt;
  }
  QFile::setPermissions(env_.exportsFolder,
                        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QString path = folder.filePath(name);
  const QFileInfo existing(path);
  if (existing.exists() || existing.isSymLink()) {
    log(QStringLiteral("velto://") + host + QStringLiteral(" 导出文件已存在，不覆盖 out=") +
            LoggedText::path(name),
        true);
    return std::nullopt;
  }
  return path;
}

void URLSchemeRouter::prepareSnapshotLink(const LinkRequest::Snapshot& request) {
  if (!env_.linkSnapshotsAllowed || !env_.linkSnapshotsAllowed()) {
    log(QStringLiteral("velto://snapshot 未开启：需要 VELTO_SNAPSHOT 或诊断设置里的链接截图"),
        true);
    return;
  }
  const auto path = exportPath(QStringLiteral("snapshot"), request.out);
  if (!path) return;
  if (request.route == QStringLiteral("both") &&
      !exportPath(QStringLiteral("snapshot"), request.out + QStringLiteral(".controls.png")))
    return;
  showSnapshotView(request);
  later(std::chrono::milliseconds(qRound64(request.delaySeconds * 1000)),
        [this, request, path = *path] { startSnapshotCapture(request, path); });
}

void URLSchemeRouter::showSnapshotView(const LinkRequest::Snapshot& request) {
  openMainWindow();
  const QString& view = request.view;
  AppState& state = env_.state;
  if (view != QStringLiteral("current")) {
    state.closeAllCenters();
    const auto sel = [&]() -> std::optional<std::optional<QString>> {
      for (const auto& item : request.items)
        if (item.first == QStringLiteral("sel") && item.second) {
          if (*item.second == QStringLiteral("none")) return std::optional<QString>();
          return std::optional<QString>(*item.second);
        }
      return std::nullopt;
    }();
    if (view == QStringLiteral("pelko")) {
      state.openPelkoTasks();
    } else if (view == QStringLiteral("design")) {
      state.setShowingDesignCenter(true);
    } else if (view == QStringLiteral("data")) {
      state.setShowingDataAnalysis(true);
    } else if (view == QStringLiteral("office")) {
      state.setShowingOfficeCenter(true);
    } else if (view == QStringLiteral("knowledge")) {
      state.setShowingKnowledgeCenter(true);
    } else if (view == QStringLiteral("assets")) {
      state.setShowingAssetLibrary(true);
    } else if (view == QStringLiteral("persona")) {
      state.setShowingSelfPersona(true);
      state.setSelfPersonaWebPath(QStringLiteral("/persona"));
    } else if (view == QStringLiteral("projects")) {
      state.setShowingProjectsCenter(true);
      const auto& projects = env_.containers.projects();
      state.setOpenedProjectId(sel                  ? *sel
                               : projects.isEmpty() ? std::nullopt
                                                    : std::optional(projects.front().id));
    } else if (view == QStringLiteral("experts")) {
      state.setShowingExpertsCenter(true);
      state.setOpenedExpertId(sel ? *sel : env_.targets.sidebarLists->firstExpertId());
    } else if (view == QStringLiteral("prefs")) {
      state.setShowingPreferences(true);
    } else if (view == QStringLiteral("usage")) {
      state.setShowingUsageCenter(true);
    } else if (view == QStringLiteral("scenehall")) {
      state.setShowingSceneHall(true);
    }
  }
  if (view == QStringLiteral("design") && request.cap && !request.cap->isEmpty())
    log(QStringLiteral("snapshot: view=design 不再支持 &cap=") + *request.cap +
            QStringLiteral(" —— 设计是内嵌网页，") +
            QStringLiteral("落点由网页定；截到的是网页当前那一页，不是这个能力"),
        true);
}

void URLSchemeRouter::startSnapshotCapture(const LinkRequest::Snapshot& request,
                                           const QString& path) {
  using Write = WindowSnapshot::Write;
  if (request.route == QStringLiteral("both")) {
    env_.snapshots.captureSnapshot(path, request.view, 0, QStringLiteral("layer"),
                                   Write::createNew);
    env_.snapshots.captureSnapshot(path + QStringLiteral(".controls.png"), request.view, 0,
                                   QStringLiteral("pdf"), Write::createNew);
    return;
  }
  env_.snapshots.captureSnapshot(path, request.view, LinkRequest::popoverNumber(request.items),
                                 request.route, Write::createNew);
}

// ---- Assets --------------------------------------------------------------------------------

QString URLSchemeRouter::fallbackAssetPath(const QList<QPair<QString, QString>>& items) {
  const auto value = [&](const QString& name) -> std::optional<QString> {
    for (const auto& item : items)
      if (item.first == name) return item.second;
    return std::nullopt;
  };
  QUrlQuery query;
  for (const QString& name : {QStringLiteral("category"), QStringLiteral("folder")})
    if (const auto v = value(name)) query.addQueryItem(name, *v);
  if (value(QStringLiteral("inbox")) == QStringLiteral("1"))
    query.addQueryItem(QStringLiteral("inbox"), QStringLiteral("1"));
  if (query.isEmpty()) return QStringLiteral("/assetLibrary");
  return QStringLiteral("/assetLibrary?") + query.toString(QUrl::FullyEncoded);
}

void URLSchemeRouter::openAssetsLink(const LinkRequest::Assets& request) {
  const QString path = env_.targets.assetLibrary->webPath(request.items);
  openMainWindow();
  env_.state.openDocInbox(path);
  log(QStringLiteral("velto://assets 打开 ") + path);
}
