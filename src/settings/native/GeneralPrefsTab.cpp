#include "settings/native/GeneralPrefsTab.h"

#include "agent/computer-use/ComputerUseGrants.h"

#include "bridge/BrowserBridgeService.h"
#include "core/ConfigManager.h"
#include "core/Guarded.h"
#include "platform/SettingsStore.h"
#include "settings/native/SettingsLook.h"
#include "settings/web/SettingsWebAdapter.h"
#include "state/AppState.h"
#include "ui/AccentPalette.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/PelkoPillButton.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The connection's dot: an 8-point circle in the colour its state names.
class StatusDot final : public QWidget {
 public:
  StatusDot(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(8, 8);
    connect(&theme, &ThemeManager::themeChanged, this, qOverload<>(&QWidget::update));
  }
  void setDot(GeneralPrefsTab::Dot dot) {
    dot_ = dot;
    setProperty("dot", int(dot));
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const SystemColors& system = SystemColors::forDarkMode(theme_.isDarkMode());
    switch (dot_) {
      case GeneralPrefsTab::Dot::green: painter.setBrush(system.green); break;
      case GeneralPrefsTab::Dot::red: painter.setBrush(system.red); break;
      case GeneralPrefsTab::Dot::grey: painter.setBrush(theme_.currentTheme().textSecondary); break;
    }
    painter.drawEllipse(rect());
  }

 private:
  ThemeManager& theme_;
  GeneralPrefsTab::Dot dot_ = GeneralPrefsTab::Dot::grey;
};

QString orDash(const std::optional<QString>& value) {
  return value && !value->isEmpty() ? *value : QStringLiteral("—");
}

}  // namespace

GeneralPrefsTab::GeneralPrefsTab(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("GeneralPrefsTab"));
  ThemeManager& theme = env_.theme;
  auto* column = kitColumn(this, {24, 24, 24, 24}, 24);
  const auto palette = [&theme] { return &AccentPalette::forDarkMode(theme.isDarkMode()); };
  column->addWidget(section(settingsSectionHeader(theme, QStringLiteral("连接"),
                                                  QStringLiteral("server.rack")),
                            connectionCard()));
  column->addWidget(webChatCard());
  column->addWidget(section(
      settingsSectionHeader(theme, QStringLiteral("外观"), QStringLiteral("paintbrush.pointed"),
                            [palette] { return palette()->violet; }),
      appearanceCard()));
  if (QWidget* voice = voiceCard())
    column->addWidget(section(
        settingsSectionHeader(theme, QStringLiteral("语音"), QStringLiteral("waveform"),
                              [palette] { return palette()->coral; }),
        voice));
  column->addWidget(section(
      settingsSectionHeader(theme, QStringLiteral("设备信息"), QStringLiteral("desktopcomputer"),
                            [palette] { return palette()->amber; }),
      deviceCard()));
  column->addWidget(section(
      settingsSectionHeader(theme, QStringLiteral("飞书授权"), QStringLiteral("checkmark.shield"),
                            [&theme] {
                              return SemanticColors::forDarkMode(theme.isDarkMode()).feishuBlue;
                            }),
      feishuCard()));
  AppState& state = env_.state;
  column->addWidget(section(
      settingsSectionHeader(theme, QStringLiteral("电脑操控授权"),
                            QStringLiteral("computermouse"),
                            [palette] { return palette()->coral; }),
      statusActionCard(QStringLiteral("应用白名单"), computerUse_, QStringLiteral("管理"),
                       [&state] { state.setShowingComputerUseAuth(true); })));
  column->addWidget(section(
      settingsSectionHeader(theme, QStringLiteral("浏览器接管"), QStringLiteral("globe"),
                            [palette] { return palette()->coral; }),
      statusActionCard(QStringLiteral("Chrome 扩展"), browser_, QStringLiteral("配置"),
                       [&state] { state.setShowingBrowserBridgeSetup(true); })));
  column->addStretch();

  connect(&state, &AppState::remoteServiceStatusChanged, this,
          &GeneralPrefsTab::refreshConnection);
  for (auto signal : {&AppState::feishuAuthCheckedChanged, &AppState::feishuAvailableChanged,
                      &AppState::feishuAuthorizedChanged, &AppState::feishuActionHintChanged})
    connect(&state, signal, this, &GeneralPrefsTab::refreshFeishu);
  connect(&env_.grants, &ComputerUseGrants::changed, this, &GeneralPrefsTab::refreshStates);
  connect(&env_.bridge, &BrowserBridgeService::extensionConnectedChanged, this,
          &GeneralPrefsTab::refreshStates);
  connect(&env_.bridge, &BrowserBridgeService::extensionIDsChanged, this,
          &GeneralPrefsTab::refreshStates);
  refreshConnection();
  refreshPull();
  refreshFeishu();
  refreshStates();
}

GeneralPrefsTab::FeishuRow GeneralPrefsTab::feishuRow(bool checked, bool available,
                                                      bool authorized) {
  using Tone = FeishuRow::Tone;
  if (!checked)
    return {QStringLiteral("检查中…"), Tone::secondary, false, QStringLiteral("去授权"), true,
            true, {}};
  if (!available)
    return {QStringLiteral("当前团队未接入飞书 · 无需授权"), Tone::secondary, true,
            QStringLiteral("去授权"), false, false,
            QStringLiteral("当前团队未绑定飞书应用，飞书相关能力在此团队不可用")};
  if (authorized)
    return {QStringLiteral("已授权 · 消息 / 任务 / 日历等能力可用"), Tone::green, false,
            QStringLiteral("重新授权"), false, true, {}};
  return {QStringLiteral("未授权 · 飞书相关能力不可用"), Tone::orange, false,
          QStringLiteral("去授权"), true, true, {}};
}

QString GeneralPrefsTab::browserStatusText(bool connected, const QStringList& extensionIDs) {
  if (connected) return QStringLiteral("已连接 · 可按会话接管");
  if (!extensionIDs.isEmpty()) return QStringLiteral("未连接 · 需要先装扩展");
  return QStringLiteral("已停用 · 扩展 ID 被清空");
}

QString GeneralPrefsTab::computerUseStatus(bool nothingGranted) {
  return nothingGranted ? QStringLiteral("未授权任何应用（AI 不能操控）")
                        : QStringLiteral("已设置白名单 · 保存在本机");
}

GeneralPrefsTab::Dot GeneralPrefsTab::connectionDot(const QString& text) {
  if (text == QStringLiteral("已连接")) return Dot::green;
  if (text == QStringLiteral("未连接")) return Dot::red;
  return Dot::grey;
}

QString GeneralPrefsTab::pullHint(std::optional<bool> unchanged) {
  if (!unchanged) return QStringLiteral("拉取失败，请重试");
  return *unchanged ? QStringLiteral("已是最新") : QStringLiteral("配置已更新");
}

QWidget* GeneralPrefsTab::section(QWidget* header, QWidget* body) {
  auto* block = new QWidget(this);
  auto* column = kitColumn(block, {}, 12);
  header->setParent(block);
  column->addWidget(header);
  column->addWidget(body);
  return block;
}

QWidget* GeneralPrefsTab::card(QWidget* content) {
  auto* box = new SettingsCard(env_.theme, {}, this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(16, 16, 16, 16);
  content->setParent(box);
  layout->addWidget(content);
  return box;
}

QWidget* GeneralPrefsTab::connectionCard() {
  auto* row = new QWidget;
  auto* layout = kitRow(row, {}, 8);
  auto* dot = new StatusDot(env_.theme, row);
  dot->setObjectName(QStringLiteral("connectionDot"));
  dot_ = dot;
  layout->addWidget(dot);
  connection_ = SettingsLook::label({}, appFont(14), env_.theme, SettingsLook::text(), row);
  connection_->setObjectName(QStringLiteral("connectionText"));
  layout->addWidget(connection_);
  layout->addStretch();
  hintLabel_ = SettingsLook::label({}, appFont(13, QFont::Medium), env_.theme,
                                   SettingsLook::faded(SettingsLook::text(), 0.5), row);
  hintLabel_->setObjectName(QStringLiteral("pullHint"));
  layout->addWidget(hintLabel_);
  auto* pull = new KitButton(QStringLiteral("拉取最新配置"), KitButton::Kind::text, row);
  pull->setObjectName(QStringLiteral("pullConfig"));
  connect(pull, &KitButton::clicked, this, &GeneralPrefsTab::pullLatestConfig);
  pullButton_ = pull;
  layout->addWidget(pull);
  return card(row);
}

QWidget* GeneralPrefsTab::webChatCard() {
  auto* toggle = new QCheckBox(QStringLiteral("使用新版网页聊天"));
  toggle->setObjectName(QStringLiteral("webChatToggle"));
  toggle->setFont(appFont(14));
  SettingsStore& defaults = env_.defaults;
  const QString key = SettingsWebAdapter::webChatFallbackKey;
  const auto read = [toggle, &defaults, key] {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(!defaults.value(key, false).toBool());
  };
  read();
  connect(toggle, &QCheckBox::toggled, this,
          [&defaults, key](bool on) { defaults.setValue(key, !on); });
  connect(&defaults, &SettingsStore::valueChanged, toggle, [read, key](const QString& changed) {
    if (changed == key) read();
  });
  return card(toggle);
}

QWidget* GeneralPrefsTab::appearanceCard() {
  auto* row = new QWidget;
  auto* layout = kitRow(row, {}, 12);
  layout->addWidget(SettingsLook::label(QStringLiteral("主题"), appFont(14), env_.theme,
                                        SettingsLook::text(), row));
  layout->addStretch();
  auto* segments = new QWidget(row);
  segments->setMinimumWidth(220);
  auto* segmentRow = kitRow(segments, {}, 4);
  ThemeManager& theme = env_.theme;
  for (ThemeMode mode : allThemeModes()) {
    auto* chip = new KitChip(themeModeLabel(mode), segments);
    chip->setCheckable(true);
    connect(chip, &QAbstractButton::clicked, this, [&theme, mode] { theme.setThemeMode(mode); });
    segmentRow->addWidget(chip);
    themeSegments_ << chip;
  }
  const auto select = [this, &theme] {
    const QList<ThemeMode> modes = allThemeModes();
    for (qsizetype index = 0; index < themeSegments_.size(); ++index)
      static_cast<KitChip*>(themeSegments_[index])->setSelected(modes[index] == theme.themeMode());
  };
  select();
  connect(&theme, &ThemeManager::themeModeChanged, this, select);
  layout->addWidget(segments);
  return card(row);
}

QWidget* GeneralPrefsTab::voiceCard() {
  QWidget* picker = env_.makeVoicePicker ? env_.makeVoicePicker() : nullptr;
  if (!picker) return nullptr;
  auto* column = new QWidget;
  auto* layout = kitColumn(column, {}, 8);
  layout->addWidget(SettingsLook::label(QStringLiteral("朗读音色"), appFont(14), env_.theme,
                                        SettingsLook::text(), column));
  picker->setParent(column);
  layout->addWidget(picker);
  auto* note = SettingsLook::label(
      QStringLiteral("点开列表后，鼠标移到哪个音色就会自动试听；点一下即选用。语音模式的自动朗读、"
                     "逐条播放键都用它。"),
      appFont(11, QFont::Medium), env_.theme, SettingsLook::faded(SettingsLook::text(), 0.5),
      column);
  note->setWordWrap(true);
  layout->addWidget(note);
  return card(column);
}

QWidget* GeneralPrefsTab::deviceCard() {
  auto* column = new QWidget;
  auto* layout = kitColumn(column, {}, 12);
  ConfigManager& config = env_.config;
  const auto infoRow = [&](const QString& title, std::function<QString()> value, bool mono) {
    auto* row = new QWidget(column);
    auto* rowLayout = kitRow(row, {}, 12);
    auto* name = SettingsLook::label(title, appFont(13, QFont::Medium), env_.theme,
                                     SettingsLook::secondary(), row);
    name->setFixedWidth(132);
    rowLayout->addWidget(name);
    auto* shown = SettingsLook::label({}, mono ? appFixedWidthFont(13) : appFont(14), env_.theme,
                                      SettingsLook::text(), row);
    shown->setObjectName(title);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rowLayout->addWidget(shown, 1);
    identityRows_ << [shown, value] { shown->setText(value()); };
    layout->addWidget(row);
  };
  infoRow(QStringLiteral("登录用户"), [&config] { return orDash(config.userName()); }, false);
  infoRow(QStringLiteral("设备 ID"), [&config] { return orDash(config.deviceId()); }, true);
  infoRow(QStringLiteral("当前租户"),
          [&config] {
            const std::optional<QString> tenant = config.tenantUnionId();
            return orDash(tenant && !tenant->isEmpty() ? tenant : config.userUnionId());
          },
          true);
  return card(column);
}

QWidget* GeneralPrefsTab::feishuCard() {
  auto* column = new QWidget;
  auto* layout = kitColumn(column, {}, 8);
  auto* row = new QWidget(column);
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  feishuTitle_ = SettingsLook::label(QStringLiteral("飞书账号"), appFont(14), env_.theme,
                                     SettingsLook::text(), row);
  feishuStatus_ = SettingsLook::label({}, appFont(11, QFont::Medium), env_.theme,
                                      SettingsLook::secondary(), row);
  feishuStatus_->setObjectName(QStringLiteral("feishuStatus"));
  texts->addWidget(feishuTitle_);
  texts->addWidget(feishuStatus_);
  rowLayout->addLayout(texts);
  rowLayout->addStretch();
  auto* button = new PelkoPillButton(QStringLiteral("去授权"), PelkoPillButtonStyle::Kind::primary,
                                     row);
  button->setObjectName(QStringLiteral("feishuButton"));
  AppState& state = env_.state;
  connect(button, &QAbstractButton::clicked, this, [&state] { state.startFeishuOAuth(); });
  feishuButtonHolder_ = button;
  rowLayout->addWidget(button);
  layout->addWidget(row);
  feishuHint_ = SettingsLook::label({}, appFont(11, QFont::Medium), env_.theme,
                                    SettingsLook::secondary(), column);
  feishuHint_->setWordWrap(true);
  layout->addWidget(feishuHint_);
  return card(column);
}

QWidget* GeneralPrefsTab::statusActionCard(const QString& title, QLabel*& status,
                                           const QString& button, std::function<void()> action) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(3);
  texts->addWidget(
      SettingsLook::label(title, appFont(14), env_.theme, SettingsLook::text(), row));
  status = SettingsLook::label({}, appFont(11, QFont::Medium), env_.theme,
                               SettingsLook::secondary(), row);
  status->setObjectName(title);
  texts->addWidget(status);
  layout->addLayout(texts);
  layout->addStretch();
  auto* pill = new PelkoPillButton(button, PelkoPillButtonStyle::Kind::ghost, row);
  connect(pill, &QAbstractButton::clicked, this, std::move(action));
  layout->addWidget(pill);
  return card(row);
}

void GeneralPrefsTab::refreshConnection() {
  const QString text = env_.connectionText ? env_.connectionText() : QStringLiteral("检查中");
  connection_->setText(text);
  static_cast<StatusDot*>(dot_)->setDot(connectionDot(text));
}

void GeneralPrefsTab::refreshPull() {
  hintLabel_->setText(hint_.value_or(QString()));
  hintLabel_->setVisible(hint_.has_value());
  auto* pull = static_cast<KitButton*>(pullButton_);
  pull->setEnabled(!refreshing_);
  pull->setText(refreshing_ ? QStringLiteral("拉取中…") : QStringLiteral("拉取最新配置"));
}

void GeneralPrefsTab::pullLatestConfig() {
  if (refreshing_) return;
  refreshing_ = true;
  hint_.reset();
  refreshPull();
  env_.state.refreshFeatureConfig(guarded(this, [this](std::optional<bool> unchanged) {
    refreshing_ = false;
    hint_ = pullHint(unchanged);
    refreshPull();
    QTimer::singleShot(hintDuration, this, [this] {
      // A newer pull that is still running cleared the line itself and will set its own.
      if (!refreshing_) {
        hint_.reset();
        refreshPull();
      }
    });
  }));
}

void GeneralPrefsTab::refreshFeishu() {
  const AppState& state = env_.state;
  const FeishuRow row =
      feishuRow(state.feishuAuthChecked(), state.feishuAvailable(), state.feishuAuthorized());
  feishuStatus_->setText(row.status);
  ThemeManager& manager = env_.theme;
  const SettingsLook::Role tone = [&row, &manager]() -> SettingsLook::Role {
    switch (row.tone) {
      case FeishuRow::Tone::green:
        return [&manager](const Theme&) {
          return SystemColors::forDarkMode(manager.isDarkMode()).green;
        };
      case FeishuRow::Tone::orange:
        return [&manager](const Theme&) {
          return SystemColors::forDarkMode(manager.isDarkMode()).orange;
        };
      case FeishuRow::Tone::secondary: break;
    }
    return SettingsLook::secondary();
  }();
  kitFollowTextColour(feishuStatus_, env_.theme, tone);
  kitFollowTextColour(feishuTitle_, env_.theme,
                      row.titleSecondary ? SettingsLook::secondary() : SettingsLook::text());
  auto* button = static_cast<PelkoPillButton*>(feishuButtonHolder_);
  button->setText(row.button);
  button->setKind(row.primaryButton ? PelkoPillButtonStyle::Kind::primary
                                    : PelkoPillButtonStyle::Kind::ghost);
  button->setEnabled(row.enabled);
  button->setToolTip(row.help);
  const std::optional<QString> hint = state.feishuActionHint();
  feishuHint_->setText(hint.value_or(QString()));
  feishuHint_->setVisible(hint.has_value());
}

void GeneralPrefsTab::refreshStates() {
  computerUse_->setText(computerUseStatus(env_.grants.entries().isEmpty()));
  browser_->setText(browserStatusText(env_.bridge.extensionConnected(), env_.bridge.extensionIDs()));
  for (const auto& refresh : identityRows_) refresh();
}

void GeneralPrefsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // The identity is read each time the settings show; the Feishu status is asked again
  // within the app state's own 15-second limit.
  refreshStates();
  env_.state.refreshFeishuAuthStatus(false);
}
