#include "bridge/BrowserBridgeSetupView.h"

#include "bridge/BrowserBridgeService.h"
#include "state/AppState.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/PelkoPillButton.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The status row's dot: green while connected, else the secondary colour at 40 %.
class StatusDot : public QWidget {
 public:
  explicit StatusDot(QWidget* parent) : QWidget(parent) { setFixedSize(8, 8); }
  QColor color;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(rect()));
  }
};

QFrame* divider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent) {
  auto* view = new QLabel(text, parent);
  view->setFont(font);
  view->setWordWrap(true);
  return view;
}

}  // namespace

BrowserBridgeSetupView::BrowserBridgeSetupView(Dependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)) {
  setObjectName(QStringLiteral("BrowserBridgeSetupView"));
  setFixedWidth(520);
  auto* column = kitColumn(this, {24, 24, 24, 24}, 16);

  auto* header = new QHBoxLayout;
  auto* headings = new QVBoxLayout;
  headings->setSpacing(2);
  titles_.append(label(QStringLiteral("浏览器接管"), appFont(16, QFont::DemiBold), this));
  hints_.append(
      label(QStringLiteral("装上 Velto 的 Chrome 扩展后，可以按会话把浏览器交给助手代操作"),
            appFont(11, QFont::Medium), this));
  headings->addWidget(titles_.last());
  headings->addWidget(hints_.last());
  header->addLayout(headings, 1);
  auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
  closeButton->setObjectName(QStringLiteral("BrowserBridgeSetupClose"));
  closeButton->setFlat(true);
  connect(closeButton, &QPushButton::clicked, this, &BrowserBridgeSetupView::close);
  header->addWidget(closeButton, 0, Qt::AlignVCenter);
  column->addLayout(header);
  column->addWidget(divider(this));

  auto* stepOne = new QVBoxLayout;
  stepOne->setSpacing(6);
  titles_.append(label(QStringLiteral("① 在 Chrome 里装扩展"), appFont(14), this));
  hints_.append(
      label(QStringLiteral("从 Chrome 应用商店安装「Tessmar浏览器助手」。装完回到 Chrome，"
                           "点一下工具栏上的扩展图标，它就会连上本机的 Velto。"),
            appFont(11, QFont::Medium), this));
  auto* store = new PelkoPillButton(QStringLiteral("打开商店页安装"),
                                    PelkoPillButtonStyle::Kind::primary, this);
  store->setObjectName(QStringLiteral("BrowserBridgeSetupStore"));
  connect(store, &QAbstractButton::clicked, this, &BrowserBridgeSetupView::openStorePage);
  stepOne->addWidget(titles_.last());
  stepOne->addWidget(hints_.last());
  stepOne->addWidget(store, 0, Qt::AlignLeft);
  column->addLayout(stepOne);

  auto* stepTwo = new QVBoxLayout;
  stepTwo->setSpacing(6);
  titles_.append(
      label(QStringLiteral("② 扩展 ID（已按商店版填好，一般不用改）"), appFont(14), this));
  hints_.append(label(
      QStringLiteral("默认就是商店版那个 ID。只有自己用开发者模式加载未打包扩展时才需要加一行——"
                     "未打包的 ID 跟着扩展目录的绝对路径走，跟商店版不是同一个。一行一个，"
                     "可以同时填着，本机装两份互不打架。"),
      appFont(11, QFont::Medium), this));
  editor_ = new QPlainTextEdit(this);
  editor_->setObjectName(QStringLiteral("BrowserBridgeSetupEditor"));
  editor_->setFont(appFixedWidthFont(12));
  editor_->setFixedHeight(52);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->document()->setDocumentMargin(4);
  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  auto* saveButton =
      new PelkoPillButton(QStringLiteral("保存"), PelkoPillButtonStyle::Kind::primary, this);
  saveButton->setObjectName(QStringLiteral("BrowserBridgeSetupSave"));
  connect(saveButton, &QAbstractButton::clicked, this, &BrowserBridgeSetupView::save);
  auto* restore = new QPushButton(QStringLiteral("恢复默认"), this);
  restore->setObjectName(QStringLiteral("BrowserBridgeSetupRestore"));
  restore->setFlat(true);
  connect(restore, &QPushButton::clicked, this, &BrowserBridgeSetupView::restoreDefault);
  buttons->addWidget(saveButton);
  buttons->addWidget(restore);
  buttons->addStretch(1);
  saveResult_ = label(QString(), appFont(11, QFont::Medium), this);
  saveResult_->setObjectName(QStringLiteral("BrowserBridgeSetupResult"));
  stepTwo->addWidget(titles_.last());
  stepTwo->addWidget(hints_.last());
  stepTwo->addWidget(editor_);
  stepTwo->addLayout(buttons);
  stepTwo->addWidget(saveResult_);
  column->addLayout(stepTwo);
  column->addWidget(divider(this));

  auto* statusRow = new QHBoxLayout;
  statusRow->setSpacing(8);
  statusDot_ = new StatusDot(this);
  status_ = label(QString(), appFont(13, QFont::Medium), this);
  status_->setObjectName(QStringLiteral("BrowserBridgeSetupStatus"));
  statusRow->addWidget(statusDot_, 0, Qt::AlignVCenter);
  statusRow->addWidget(status_, 1);
  column->addLayout(statusRow);
  lastError_ = label(QString(), appFont(11, QFont::Medium), this);
  lastError_->setObjectName(QStringLiteral("BrowserBridgeSetupError"));
  column->addWidget(lastError_);

  for (const auto signal :
       {&BrowserBridgeService::extensionConnectedChanged,
        &BrowserBridgeService::effectiveActionsChanged, &BrowserBridgeService::extensionIDsChanged,
        &BrowserBridgeService::lastErrorChanged})
    connect(&deps_.bridge, signal, this, &BrowserBridgeSetupView::refresh);
  connect(&deps_.theme, &ThemeManager::themeChanged, this, &BrowserBridgeSetupView::refresh);
  loadIDs();
  refresh();
}

QString BrowserBridgeSetupView::statusText(bool extensionConnected,
                                           const QStringList& effectiveActions,
                                           const QStringList& extensionIDs) {
  if (extensionConnected) {
    if (effectiveActions.isEmpty()) return QStringLiteral("扩展已连接，等待握手");
    return QStringLiteral("扩展已连接 · 可用动作 ") + effectiveActions.join(QStringLiteral("、"));
  }
  return extensionIDs.isEmpty() ? QStringLiteral("已清空扩展 ID · 桥已停用")
                                : QStringLiteral("扩展未连接");
}

QStringList BrowserBridgeSetupView::splitIDs(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[\\n, ]"));
  return text.split(separators, Qt::SkipEmptyParts);
}

QString BrowserBridgeSetupView::saveResultText() const {
  return saveResult_->isHidden() ? QString() : saveResult_->text();
}

void BrowserBridgeSetupView::loadIDs() {
  editor_->setPlainText(deps_.bridge.extensionIDs().join(QLatin1Char('\n')));
}

void BrowserBridgeSetupView::save() {
  saved_ = false;
  saveError_.reset();
  const BrowserBridgeService::IDsSaved result =
      deps_.bridge.setExtensionIDs(splitIDs(editor_->toPlainText()));
  if (result.failure) {
    // The editor keeps what the user typed.
    saveError_ = result.failure->description;
  } else {
    editor_->setPlainText(result.stored.join(QLatin1Char('\n')));
    saved_ = true;
  }
  refresh();
}

void BrowserBridgeSetupView::restoreDefault() {
  editor_->setPlainText(deps_.bridge.defaultExtensionID());
  save();
}

void BrowserBridgeSetupView::close() {
  deps_.state.setShowingBrowserBridgeSetup(false);
}

void BrowserBridgeSetupView::openStorePage() {
  const QUrl address(deps_.storeURL, QUrl::StrictMode);
  if (!address.isValid() || address.scheme().isEmpty() || address.host().isEmpty()) return;
  if (deps_.openURL) deps_.openURL(address);
}

void BrowserBridgeSetupView::refresh() {
  const Theme& theme = deps_.theme.currentTheme();
  const bool dark = deps_.theme.isDarkMode();
  const SystemColors& system = SystemColors::forDarkMode(dark);
  for (QLabel* title : titles_) kitSetTextColour(title, theme.text);
  for (QLabel* hint : hints_) kitSetTextColour(hint, theme.textSecondary);
  kitSetTextColour(editor_, theme.text);
  QPalette editorPalette = editor_->palette();
  editorPalette.setColor(QPalette::Base, theme.background);
  editor_->setPalette(editorPalette);
  kitSetTextColour(status_, theme.text);
  for (QPushButton* button : findChildren<QPushButton*>()) kitSetTextColour(button, theme.primary);

  const QStringList ids = deps_.bridge.extensionIDs();
  if (saveError_) {
    saveResult_->setText(*saveError_);
    kitSetTextColour(saveResult_, system.orange);
  } else if (saved_) {
    saveResult_->setText(
        ids.isEmpty()
            ? QStringLiteral(
                  "已清空并删掉 host manifest，扩展从此连不上。点「恢复默认」可以再打开。")
            : QStringLiteral("已写入 host manifest。回 chrome://extensions "
                             "点一下扩展的「重新加载」，让它重新连一次。"));
    kitSetTextColour(saveResult_, system.green);
  }
  saveResult_->setVisible(saveError_ || saved_);

  const bool connected = deps_.bridge.extensionConnected();
  static_cast<StatusDot*>(statusDot_)->color =
      connected ? system.green : withOpacity(SemanticColors::forDarkMode(dark).textSecondary, 0.4);
  statusDot_->update();
  status_->setText(statusText(connected, deps_.bridge.effectiveActions(), ids));
  const std::optional<QString> error = deps_.bridge.lastError();
  lastError_->setText(error.value_or(QString()));
  kitSetTextColour(lastError_, system.orange);
  lastError_->setVisible(error.has_value());
  // The wrapped texts decide the height at the sheet's fixed width.
  const int height = layout()->totalHeightForWidth(width());
  if (height > 0) setFixedHeight(height);
  update();
}

void BrowserBridgeSetupView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = deps_.theme.currentTheme();
  painter.fillRect(rect(), theme.background);
  // The id editor's outline.
  const QRectF outline = QRectF(editor_->geometry()).adjusted(-0.5, -0.5, 0.5, 0.5);
  painter.setPen(QPen(withOpacity(theme.textSecondary, 0.3), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(outline, 6, 6);
}
