#include "settings/web/SettingsLogTail.h"
#include "settings/web/SettingsSnapshotParts.h"
#include "settings/web/SettingsWebAdapter.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "api/ServerlessAPIClient.h"
#include "api/Tenant.h"
#include "bridge/BrowserBridgeService.h"
#include "chat/voice/VoiceRules.h"
#include "chat/voice/VoiceService.h"
#include "core/Background.h"
#include "core/Guarded.h"
#include "core/Sha256.h"
#include "features/accesskeys/CliKeyService.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QRegularExpression>

#include <algorithm>
#include <memory>

namespace {

constexpr int kKeyPollSteps = 120;
constexpr std::chrono::milliseconds kKeyPollStep{100};

bool isExtensionId(const QString& id) {
  static const QRegularExpression pattern(QStringLiteral("^[a-p]{32}$"));
  return pattern.match(id).hasMatch();
}

}  // namespace

void SettingsWebAdapter::loadSection(const QString& section, const QString& page,
                                     const OwnerStamp& key, std::function<void()> done) {
  const QPointer<SettingsWebAdapter> self(this);
  if (section == QLatin1String("general")) {
    env_.state.refreshFeishuAuthStatus(false);
    ServerlessAPIClient& api = env_.api;
    withDeadline<std::optional<QList<Tenant>>>(
        this, loadTimeout, std::nullopt,
        [&api](std::function<void(std::optional<QList<Tenant>>)> deliver) {
          api.fetchTenantList([deliver](const QList<Tenant>& tenants) { deliver(tenants); });
        },
        [self, page, key, done](std::optional<QList<Tenant>> tenants) {
          if (self && self->isCurrent(page, key)) {  // answers its caller when the adapter is gone
            if (tenants && !tenants->isEmpty()) {
              self->tenants_.clear();
              for (const Tenant& tenant : *tenants)
                self->tenants_.append({tenant.code, tenant.name});
              self->notices_.remove(QStringLiteral("general"));
            } else {
              self->notices_.insert(QStringLiteral("general"),
                                    QStringLiteral("企业列表查询失败，请刷新重试"));
            }
          }
          done();
        },
        env_.schedule);
    return;
  }
  if (section == QLatin1String("integrations") && env_.loadApplications) {
    env_.loadApplications([self, page, key, done](InstalledApplications::List applications) {
      postToMain(self, [self, page, key, done, applications] {
        if (self->isCurrent(page, key)) self->installedApplications_ = applications;
        done();
      });
    });
    return;
  }
  if (section == QLatin1String("cliKeys")) {
    env_.keys.loadKeys();
    auto poll = std::make_shared<std::function<void(int)>>();
    *poll = guarded(this, [this, page, key, done, weakPoll = std::weak_ptr(poll)](int step) {
      const SettingsWebAdapter& adapter = *this;
      const bool waiting = adapter.env_.keys.load().kind == CliKeyLoad::Kind::loading &&
                           !adapter.session_.page().isEmpty() && adapter.session_.page() == page &&
                           adapter.accountKey() == key && adapter.page_->isVisible() &&
                           adapter.env_.state.isAuthenticated();
      const auto next = weakPoll.lock();
      if (!waiting || step >= kKeyPollSteps || !next) {
        done();
        return;
      }
      adapter.env_.schedule(kKeyPollStep, [next, step] { (*next)(step + 1); });
    });
    // The poll holds itself until it ends.
    env_.schedule(std::chrono::milliseconds(0), [poll] { (*poll)(0); });
    return;
  }
  if (section == QLatin1String("schedules") && !schedulesManagedByTaskBoard()) {
    struct Join {
      std::optional<std::optional<QList<ScheduleItem>>> list;
      std::optional<std::optional<qint64>> count;
    };
    auto join = std::make_shared<Join>();
    const auto finish = [self, page, key, done, join] {
      if (!join->list || !join->count) return;
      if (self && self->isCurrent(page, key)) {  // answers its caller when the adapter is gone
        if (*join->list) {
          self->schedules_ = **join->list;
          self->notices_.remove(QStringLiteral("schedules"));
        } else {
          self->notices_.insert(QStringLiteral("schedules"),
                                QStringLiteral("查询失败，保留上次任务列表"));
        }
        self->queued_ = *join->count;
      }
      done();
    };
    ServerlessAPIClient& api = env_.api;
    withDeadline<std::optional<QList<ScheduleItem>>>(
        this, loadTimeout, std::nullopt, [&api](auto deliver) { api.fetchReminders(deliver); },
        [join, finish](std::optional<QList<ScheduleItem>> list) {
          join->list = std::move(list);
          finish();
        },
        env_.schedule);
    withDeadline<std::optional<qint64>>(
        this, loadTimeout, std::nullopt,
        [&api](auto deliver) { api.fetchPendingTaskCount(deliver); },
        [join, finish](std::optional<qint64> count) {
          join->count = count;
          finish();
        },
        env_.schedule);
    return;
  }
  if (section == QLatin1String("logs") && expandedLogs_) {
    runInBackground(
        BackgroundPool::ui, this,
        [file = env_.viewerLogFile] { return SettingsLogTail::read(file); },
        [self, page, key, done](const SettingsLogTail& tail) {
          if (self->isCurrent(page, key)) {
            if (tail.error.isEmpty()) {
              self->logLines_ = tail.lines;
              self->notices_.remove(QStringLiteral("logs"));
            } else {
              self->notices_.insert(QStringLiteral("logs"),
                                    QStringLiteral("日志读取失败：") + tail.error);
            }
          }
          done();
        });
    return;
  }
  postToMain(this, std::move(done));
}

QString SettingsWebAdapter::revisionValue(const QString& section) const {
  if (section == QLatin1String("general"))
    return themeModeText() + QLatin1Char('|') + env_.voice.currentSpeaker() + QLatin1Char('|') +
           (env_.defaults.value(webChatFallbackKey, false).toBool() ? QStringLiteral("true")
                                                                    : QStringLiteral("false"));
  if (section == QLatin1String("integrations")) {
    QStringList ids = env_.bridge.configuredExtensionIDs();
    QStringList apps = env_.grants.entries().values();
    std::sort(ids.begin(), ids.end());
    std::sort(apps.begin(), apps.end());
    return ids.join(QLatin1Char(',')) + QLatin1Char('|') + apps.join(QLatin1Char(','));
  }
  if (section == QLatin1String("cliKeys")) {
    QStringList entries;
    for (const CliAccessKey& key : env_.keys.keys()) {
      QStringList scopes = key.scopes;
      std::sort(scopes.begin(), scopes.end());
      QStringList quoted;
      for (const QString& scope : std::as_const(scopes))
        quoted << QLatin1Char('"') + scope + QLatin1Char('"');
      entries << QString::number(key.id) + QStringLiteral(":[") +
                     quoted.join(QStringLiteral(", ")) + QStringLiteral("]:") +
                     SettingsSnapshotParts::keyStatusWord(key.status);
    }
    return entries.join(QLatin1Char('|'));
  }
  return section;
}

QString SettingsWebAdapter::sectionRevision(const QString& section) {
  const QString value = revisionValue(section);
  if (!revisionValues_.contains(section) || revisionValues_.value(section) != value) {
    revisionValues_.insert(section, value);
    revisionNumbers_.insert(section, revisionNumbers_.value(section) + 1);
  }
  return QString::number(revisionNumbers_.value(section)) + QLatin1Char(':') +
         sha256HexPrefix(value, 32);
}

QString SettingsWebAdapter::validatePatch(const QString& section, const QJsonObject& values) {
  static const QMap<QString, QStringList> allowed = {
      {QStringLiteral("general"), {"theme", "voice", "webChat"}},
      {QStringLiteral("integrations"), {"extensionIds", "authorizedApps"}},
  };
  if (values.size() != 1 || !allowed.value(section).contains(values.begin().key()))
    return QStringLiteral("不支持该设置字段");
  const QString key = values.begin().key();
  const QJsonValue value = values.begin().value();

  if (key == QLatin1String("theme")) {
    const QString mode = value.toString();
    if (!value.isString() || !QStringList{"auto", "light", "dark"}.contains(mode))
      return QStringLiteral("未知主题");
    env_.theme.setThemeMode(themeModeFromStored(mode));
  } else if (key == QLatin1String("voice")) {
    const auto& voices = VoiceRules::voiceCatalogue();
    const bool known =
        value.isString() && std::any_of(voices.begin(), voices.end(), [&](const auto& option) {
          return option.id == value.toString();
        });
    if (!known) return QStringLiteral("未知音色");
    env_.defaults.setValue(QString::fromLatin1(VoiceService::speakerKey), value.toString());
    env_.voice.speak(voiceSample, std::nullopt, std::nullopt, {});
    env_.voice.speechOwner = this;
  } else if (key == QLatin1String("webChat")) {
    if (!value.isBool()) return QStringLiteral("网页聊天开关必须为布尔值");
    env_.defaults.setValue(webChatFallbackKey, !value.toBool());
  } else if (key == QLatin1String("extensionIds")) {
    if (!value.isString()) return QStringLiteral("扩展 ID 必须为文本");
    static const QRegularExpression separators(QStringLiteral("[\\s,]+"));
    QStringList ids;
    for (const QString& piece : value.toString().split(separators, Qt::SkipEmptyParts))
      if (!ids.contains(piece)) ids << piece;
    if (ids.size() > 30 || !std::all_of(ids.begin(), ids.end(), isExtensionId))
      return QStringLiteral("扩展 ID 必须为 32 位 a-p 字母，最多 30 个");
    const BrowserBridgeService::IDsSaved saved = env_.bridge.setExtensionIDs(ids);
    if (saved.failure) return saved.failure->description;
  } else {
    const auto list = SettingsBridgeSession::stringList(value, 512);
    if (!list.isOk()) return list.error().text;
    for (const QString& entry : list.value())
      if (entry.contains(QLatin1Char('/')) || entry.contains(QLatin1Char('\\')) ||
          entry.contains(QLatin1Char('\n')) || entry.contains(QLatin1Char('\r')))
        return QStringLiteral("非法应用标识");
    // The list is the gate itself: a known application is granted by its id and its name, as
    // the grants view grants it; anything else by the text given.
    const InstalledApplications::List known = knownApplications();
    QSet<QString> entries;
    for (const QString& entry : list.value()) {
      entries.insert(entry);
      if (known.contains(entry)) entries.insert(known.value(entry));
    }
    env_.grants.setEntries(std::move(entries));
  }
  return {};
}
