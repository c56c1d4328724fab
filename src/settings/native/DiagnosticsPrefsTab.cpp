#include "settings/native/DiagnosticsPrefsTab.h"

#include "core/AppLogger.h"
#include "core/DiagnosticContextService.h"
#include "core/Guarded.h"
#include "diagnostics/DiagnosticUpload.h"
#include "diagnostics/PermissionProbes.h"
#include "diagnostics/SupportBundle.h"
#include "settings/native/SettingsLook.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/FolderPathSheet.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QClipboard>
#include <QDateTime>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Severity = IncidentRecorder::Severity;

bool serious(Severity severity) {
  return severity == Severity::error || severity == Severity::critical;
}

SettingsLook::Role systemColour(ThemeManager& theme, QColor SystemColors::*colour) {
  return [&theme, colour](const Theme&) {
    return SystemColors::forDarkMode(theme.isDarkMode()).*colour;
  };
}

void setSymbol(QLabel* mark, const QString& symbol, const QColor& colour, int size) {
  mark->setPixmap(Icons::pixmap(symbol, colour, size, mark->devicePixelRatioF()));
}

}  // namespace

DiagnosticsPrefsTab::DiagnosticsPrefsTab(Environment environment, QWidget* parent)
    : QWidget(parent), env_(std::move(environment)) {
  setObjectName(QStringLiteral("DiagnosticsPrefsTab"));
  kitFollowBackground(this, env_.theme);
  // One ID for the whole process: made here when nothing asked for it before.
  diagId_ = env_.context.ensureDiagId();
  auto* column = kitColumn(this, {24, 24, 24, 24}, 16);
  // The icon set has no stethoscope; the trace is the sidebar's mark for this section.
  column->addWidget(settingsSectionHeader(env_.theme, QStringLiteral("诊断信息"),
                                          QStringLiteral("doc.text.below.ecg"), {}, this));
  column->addWidget(healthCard());
  column->addWidget(idCard());
  column->addWidget(actionsCard());
  incidentsCard_ = incidentsCard();
  column->addWidget(incidentsCard_);
  column->addStretch();
  connect(&env_.state, &AppState::remoteServiceStatusChanged, this, &DiagnosticsPrefsTab::render);
  connect(&env_.theme, &ThemeManager::themeChanged, this, [this] {
    render();
    renderIncidents();
  });
  refresh();
}

QString DiagnosticsPrefsTab::incidentTitle(const QString& eventName) {
  static const QMap<QString, QString> labels{
      {QStringLiteral("uncaught_exception"), QStringLiteral("程序异常退出")},
      {QStringLiteral("startup_failed"), QStringLiteral("应用启动失败")},
      {QStringLiteral("update_install_failed"), QStringLiteral("更新安装失败")},
      {QStringLiteral("update_download_failed"), QStringLiteral("更新下载失败")},
      {QStringLiteral("go_agent_start_failed"), QStringLiteral("本地服务启动失败")},
      {QStringLiteral("go_agent_healthcheck_failed"), QStringLiteral("本地服务无响应")},
      {QStringLiteral("go_agent_crashed"), QStringLiteral("本地服务异常退出")},
  };
  if (const auto known = labels.constFind(eventName); known != labels.constEnd()) return *known;
  QStringList words =
      QString(eventName).replace(QLatin1Char('_'), QLatin1Char(' ')).split(QLatin1Char(' '));
  for (QString& word : words)
    if (!word.isEmpty()) word = word.left(1).toUpper() + word.mid(1).toLower();
  return words.join(QLatin1Char(' '));
}

QList<IncidentRecorder::Event> DiagnosticsPrefsTab::seriousIncidents(
    const IncidentRecorder& incidents) {
  // The recorder copies under its lock; the filtering runs after it is released.
  QList<IncidentRecorder::Event> newest = incidents.recent(incidentWindow);
  std::reverse(newest.begin(), newest.end());
  newest.removeIf([](const IncidentRecorder::Event& event) { return !serious(event.severity); });
  return newest;
}

void DiagnosticsPrefsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void DiagnosticsPrefsTab::refresh() {
  screenRecordingGranted_ = env_.permissions.screenRecordingGranted();
  accessibilityGranted_ = env_.permissions.accessibilityGranted();
  incidents_ = seriousIncidents(env_.incidents);
  render();
  renderIncidents();
}

void DiagnosticsPrefsTab::startExport() {
  if (exporting_ || uploading_) return;
  exporting_ = true;
  exportError_.reset();
  exportedPath_.reset();
  render();
  env_.bundle.exportBundle(guarded(this, [this](const SupportBundle::Outcome& outcome) {
    if (outcome.ok())
      exportedPath_ = QFileInfo(outcome.path).fileName();
    else
      exportError_ = outcome.error;
    exporting_ = false;
    refresh();
  }));
}

void DiagnosticsPrefsTab::startUpload() {
  if (exporting_ || uploading_) return;
  uploading_ = true;
  exportError_.reset();
  uploadLogId_.reset();
  uploadStatus_ = QStringLiteral("正在准备...");
  render();
  env_.upload.uploadBundle(
      guarded(this,
              [this](const QString& step) {
                uploadStatus_ = step;
                render();
              }),
      guarded(this,
              [this](const std::optional<DiagnosticUpload::Result>& result, const QString& error) {
                uploading_ = false;
                uploadStatus_.reset();
                if (result)
                  uploadLogId_ = result->logId.value_or(result->objectKey);
                else
                  exportError_ = QStringLiteral("上报失败：") + error;
                refresh();
              }));
}

void DiagnosticsPrefsTab::copyDiagnosticID() const {
  QGuiApplication::clipboard()->setText(diagId_);
}

void DiagnosticsPrefsTab::openLogFolder() {
  FolderPathSheet::openOrShow(env_.logFolder, this);
}

QWidget* DiagnosticsPrefsTab::card(QLayout* content) {
  auto* box = new SettingsCard(env_.theme, {}, this);
  content->setContentsMargins(16, 16, 16, 16);
  box->setLayout(content);
  return box;
}

QWidget* DiagnosticsPrefsTab::statusRow(const QString& label, std::function<bool()> ok,
                                        QWidget* trailing) {
  auto* row = new QWidget(this);
  auto* layout = kitRow(row, {}, 8);
  auto* mark = new QLabel(row);
  layout->addWidget(mark);
  layout->addWidget(SettingsLook::label(label, appFont(13), env_.theme, SettingsLook::text(), row));
  layout->addStretch();
  layout->addWidget(trailing);
  renderers_ << [this, mark, ok = std::move(ok)] {
    const SystemColors colours = SystemColors::forDarkMode(env_.theme.isDarkMode());
    if (ok())
      setSymbol(mark, QStringLiteral("checkmark.circle.fill"), colours.green, 14);
    else
      setSymbol(mark, QStringLiteral("xmark.circle.fill"), colours.red, 14);
  };
  return row;
}

QWidget* DiagnosticsPrefsTab::healthCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  auto* top = new QHBoxLayout;
  top->addWidget(SettingsLook::label(QStringLiteral("健康状态"), appFont(13, QFont::Medium),
                                     env_.theme, SettingsLook::secondary(), this));
  top->addStretch();
  auto* again = new KitButton(QStringLiteral("刷新"), KitButton::Kind::text, this);
  again->setSymbol(QStringLiteral("arrow.clockwise"));
  again->setButtonSize(KitButton::Size::small);
  connect(again, &KitButton::clicked, this, &DiagnosticsPrefsTab::refresh);
  top->addWidget(again);
  column->addLayout(top);

  const auto verdict = [this](const std::function<bool()>& ok) {
    auto* text = new QLabel(this);
    text->setFont(appFont(13));
    renderers_ << [this, text, ok] {
      const bool good = ok();
      text->setText(good ? QStringLiteral("正常") : QStringLiteral("异常"));
      kitFollowTextColour(
          text, env_.theme,
          good ? SettingsLook::secondary() : systemColour(env_.theme, &SystemColors::red));
    };
    return text;
  };
  const auto serverOk = [this] {
    return env_.state.remoteServiceStatus() == ServiceStatus::normal;
  };
  column->addWidget(statusRow(QStringLiteral("服务端连接"), serverOk, verdict(serverOk)));

  // Granted reads "正常"; otherwise a button asks for the permission. No system pane exists
  // here for either, so the press only asks the probe, which logs what it found.
  const auto permission = [this, &verdict](const QString& label, bool* granted,
                                           std::function<void()> authorize) {
    auto* trailing = new QWidget(this);
    auto* layout = new QHBoxLayout(trailing);
    layout->setContentsMargins(0, 0, 0, 0);
    const std::function<bool()> ok = [granted] { return *granted; };
    QLabel* fine = verdict(ok);
    layout->addWidget(fine);
    auto* ask = new KitButton(QStringLiteral("去授权"), KitButton::Kind::primary, trailing);
    ask->setButtonSize(KitButton::Size::small);
    connect(ask, &KitButton::clicked, this, std::move(authorize));
    layout->addWidget(ask);
    renderers_ << [fine, ask, granted] {
      fine->setVisible(*granted);
      ask->setVisible(!*granted);
    };
    return statusRow(label, ok, trailing);
  };
  const PermissionProbes& probes = env_.permissions;
  column->addWidget(permission(QStringLiteral("读取屏幕画面"), &screenRecordingGranted_,
                               [&probes] { probes.requestScreenRecordingPermission(); }));
  auto* accessibility = new QVBoxLayout;
  accessibility->setSpacing(3);
  accessibility->addWidget(
      permission(QStringLiteral("模拟键盘鼠标（XTest）"), &accessibilityGranted_, [&probes] {
        AppLogger::shared().log(QStringLiteral("Prefs"),
                                QStringLiteral("模拟键盘鼠标无需单独授权：") +
                                    PermissionProbes::stateText(probes.accessibilityGranted()));
      }));
  auto* hint = SettingsLook::label(QStringLiteral("模拟键盘鼠标由 X11 的 XTest 提供，Wayland 会话不可用；请在 X11 会话中登录后点刷新"),
                                   appFont(10), env_.theme, SettingsLook::secondary(), this);
  hint->setContentsMargins(22, 0, 0, 0);
  renderers_ << [this, hint] { hint->setVisible(!accessibilityGranted_); };
  accessibility->addWidget(hint);
  column->addLayout(accessibility);
  return card(column);
}

QWidget* DiagnosticsPrefsTab::idCard() {
  auto* row = new QHBoxLayout;
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  texts->addWidget(SettingsLook::label(QStringLiteral("诊断 ID"), appFont(13, QFont::Medium),
                                       env_.theme, SettingsLook::secondary(), this));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(appFont(13).pointSizeF());
  auto* id = SettingsLook::label(diagId_, mono, env_.theme, SettingsLook::text(), this);
  id->setObjectName(QStringLiteral("diagId"));
  id->setTextInteractionFlags(Qt::TextSelectableByMouse);
  texts->addWidget(id);
  texts->addWidget(SettingsLook::label(QStringLiteral("报障时把这串 ID 发给我们，便于快速定位"),
                                       appFont(11, QFont::Medium), env_.theme,
                                       SettingsLook::secondary(), this));
  row->addLayout(texts);
  row->addStretch();
  auto* copy = new KitButton(QStringLiteral("复制"), KitButton::Kind::secondary, this);
  connect(copy, &KitButton::clicked, this, &DiagnosticsPrefsTab::copyDiagnosticID);
  row->addWidget(copy);
  return card(row);
}

QWidget* DiagnosticsPrefsTab::actionsCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  column->addWidget(SettingsLook::label(QStringLiteral("操作"), appFont(13, QFont::Medium),
                                        env_.theme, SettingsLook::secondary(), this));
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(12);
  auto* exportButton = new KitButton(QString(), KitButton::Kind::secondary, this);
  exportButton->setObjectName(QStringLiteral("exportBundle"));
  connect(exportButton, &KitButton::clicked, this, &DiagnosticsPrefsTab::startExport);
  // The icon set has no arrow to a line; the upward arrow reads as sending.
  auto* uploadButton = new KitButton(QString(), KitButton::Kind::primary, this);
  uploadButton->setObjectName(QStringLiteral("uploadBundle"));
  connect(uploadButton, &KitButton::clicked, this, &DiagnosticsPrefsTab::startUpload);
  auto* folderButton = new KitButton(QStringLiteral("日志目录"), KitButton::Kind::secondary, this);
  connect(folderButton, &KitButton::clicked, this, &DiagnosticsPrefsTab::openLogFolder);
  for (KitButton* button : {exportButton, uploadButton, folderButton}) buttons->addWidget(button);
  buttons->addStretch();
  column->addLayout(buttons);
  exportButton->setSymbol(QStringLiteral("square.and.arrow.down"));
  uploadButton->setSymbol(QStringLiteral("arrow.up.circle.fill"));
  folderButton->setSymbol(QStringLiteral("folder"));
  renderers_ << [this, exportButton, uploadButton] {
    exportButton->setText(exporting_ ? QStringLiteral("导出中…") : QStringLiteral("导出诊断包"));
    uploadButton->setText(uploading_ ? uploadStatus_.value_or(QStringLiteral("上报中…"))
                                     : QStringLiteral("一键上报"));
    exportButton->setEnabled(!exporting_ && !uploading_);
    uploadButton->setEnabled(!exporting_ && !uploading_);
  };

  const SettingsLook::Role green = systemColour(env_.theme, &SystemColors::green);
  auto* exported = SettingsLook::label(QString(), appFont(11), env_.theme, green, this);
  exported->setObjectName(QStringLiteral("exportedLine"));
  column->addWidget(exported);
  auto* uploaded = new QWidget(this);
  auto* uploadedRow = kitRow(uploaded, {}, 6);
  uploadedRow->addWidget(SettingsLook::label(QStringLiteral("上报成功，日志 ID："), appFont(11),
                                             env_.theme, green, uploaded));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(appFont(11).pointSizeF());
  auto* logId = SettingsLook::label(QString(), mono, env_.theme, green, uploaded);
  logId->setTextInteractionFlags(Qt::TextSelectableByMouse);
  uploadedRow->addWidget(logId);
  auto* copyLog =
      KitButton::iconButton(QStringLiteral("doc.on.doc"), QStringLiteral("复制日志 ID"), uploaded);
  copyLog->setToolTip(QStringLiteral("复制日志 ID"));
  connect(copyLog, &KitButton::clicked, this, [this] {
    if (uploadLogId_) QGuiApplication::clipboard()->setText(*uploadLogId_);
  });
  uploadedRow->addWidget(copyLog);
  uploadedRow->addStretch();
  column->addWidget(uploaded);
  auto* failed = SettingsLook::label(QString(), appFont(11), env_.theme,
                                     systemColour(env_.theme, &SystemColors::red), this);
  failed->setObjectName(QStringLiteral("errorLine"));
  failed->setWordWrap(true);
  column->addWidget(failed);
  renderers_ << [this, exported, uploaded, logId, failed] {
    exported->setVisible(exportedPath_.has_value());
    exported->setText(QStringLiteral("已导出到桌面：") + exportedPath_.value_or(QString()));
    uploaded->setVisible(uploadLogId_.has_value());
    logId->setText(uploadLogId_.value_or(QString()));
    failed->setVisible(exportError_.has_value());
    failed->setText(exportError_.value_or(QString()));
  };
  return card(column);
}

QWidget* DiagnosticsPrefsTab::incidentsCard() {
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  column->addWidget(SettingsLook::label(QStringLiteral("最近故障（最新 5 条）"),
                                        appFont(13, QFont::Medium), env_.theme,
                                        SettingsLook::secondary(), this));
  incidentList_ = new QVBoxLayout;
  incidentList_->setSpacing(12);
  column->addLayout(incidentList_);
  return card(column);
}

void DiagnosticsPrefsTab::render() {
  for (const auto& renderer : renderers_) renderer();
}

void DiagnosticsPrefsTab::renderIncidents() {
  while (QLayoutItem* item = incidentList_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  incidentsCard_->setVisible(!incidents_.isEmpty());
  const SystemColors colours = SystemColors::forDarkMode(env_.theme.isDarkMode());
  for (const IncidentRecorder::Event& event :
       incidents_.first(std::min<qsizetype>(incidents_.size(), incidentRows))) {
    auto* row = new QWidget(incidentsCard_);
    auto* layout = kitRow(row, {}, 8);
    auto* mark = new QLabel(row);
    mark->setFixedWidth(16);
    mark->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    if (serious(event.severity))
      setSymbol(mark, QStringLiteral("exclamationmark.circle.fill"), colours.red, 14);
    else
      setSymbol(mark, QStringLiteral("info.circle"), env_.theme.currentTheme().textSecondary, 14);
    layout->addWidget(mark, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(SettingsLook::label(incidentTitle(event.eventName), appFont(13, QFont::Medium),
                                         env_.theme, SettingsLook::text(), row));
    auto* message = SettingsLook::label(event.message, appFont(11, QFont::Medium), env_.theme,
                                        SettingsLook::secondary(), row);
    message->setWordWrap(true);
    message->setMaximumHeight(message->fontMetrics().lineSpacing() * 2);
    texts->addWidget(message);
    layout->addLayout(texts, 1);
    const QTime time = QDateTime::fromSecsSinceEpoch(event.occurredAt).toLocalTime().time();
    layout->addWidget(
        SettingsLook::label(QLocale::system().toString(time, QLocale::ShortFormat),
                            appFont(11, QFont::Medium), env_.theme, SettingsLook::secondary(), row),
        0, Qt::AlignTop);
    incidentList_->addWidget(row);
  }
}
