#include "chat/voice/VoiceBarView.h"

#include "chat/voice/VoiceLog.h"
#include "chat/voice/VoiceModeController.h"
#include "chat/voice/VoiceRules.h"
#include "ui/AppFont.h"
#include "ui/ComposerColors.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/ThemeManager.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

constexpr int kSpaceKey = Qt::Key_Space;

// A plain button whose whole rectangle reacts: a row of child widgets drawn as its label.
class RowButton : public QAbstractButton {
 public:
  explicit RowButton(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    kitRow(this, {0, 0, 0, 0}, 8);
  }
  QHBoxLayout* row() const { return static_cast<QHBoxLayout*>(layout()); }
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {}
};

QLabel* symbolLabel(const QString& symbol, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setPixmap(Icons::icon(symbol, color, 15).pixmap(15, 15));
  label->setProperty("symbol", symbol);
  return label;
}

// The 9-point disc that shows a recording runs.
QPixmap recordingDot(const QColor& color, qreal ratio) {
  QPixmap dot(QSize(9, 9) * ratio);
  dot.setDevicePixelRatio(ratio);
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(QRectF(0, 0, 9, 9));
  return dot;
}

QLabel* textLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(appFont(13, QFont::Medium));
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

QWidget* rowWidget(QWidget* parent) {
  auto* widget = new QWidget(parent);
  kitRow(widget, {0, 0, 0, 0}, 8);
  return widget;
}

}  // namespace

// ---- VoiceLevelMeter ----------------------------------------------------------------------

VoiceLevelMeter::VoiceLevelMeter(bool live, QWidget* parent) : QWidget(parent), live_(live) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(sizeHint());
}

void VoiceLevelMeter::setLevel(float level) {
  if (level_ == level) return;
  level_ = level;
  update();
}

void VoiceLevelMeter::setColor(const QColor& color) {
  color_ = color;
  update();
}

QList<double> VoiceLevelMeter::barHeights() const {
  QList<double> heights;
  for (int i = 0; i < 5; ++i) heights.append(VoiceRules::meterBarHeight(i, level_, live_));
  return heights;
}

void VoiceLevelMeter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color_);
  const QList<double> heights = barHeights();
  for (int i = 0; i < heights.size(); ++i) {
    const double h = std::min<double>(heights[i], height());
    const QRectF bar(i * 5.0, (height() - h) / 2, 3, h);
    painter.drawRoundedRect(bar, 1.5, 1.5);
  }
}

// ---- round buttons ------------------------------------------------------------------------

namespace {

// A round button of the voice bar: a symbol of half its side on a filled circle.
KitSymbolButton* circleButton(const QString& symbol, int side, QWidget* parent) {
  auto* button = new KitSymbolButton(parent);
  KitSymbolButton::Look look;
  look.symbol = symbol;
  look.symbolSize = side / 2;
  look.faceShape = KitSymbolButton::Face::disc;
  look.height = side;
  look.minWidth = side;
  button->setLook(look);
  return button;
}

void setCircleColours(KitSymbolButton& button, const QColor& symbol, const QColor& fill) {
  KitSymbolButton::Look look = button.look();
  look.colour = symbol;
  look.face = fill;
  button.setLook(look);
}

}  // namespace

// ---- VoiceBarView -------------------------------------------------------------------------

VoiceBarView::VoiceBarView(VoiceModeController& voice, ThemeManager& theme,
                           std::function<void(const QString&)> sendTranscript, QWidget* parent)
    : QWidget(parent), voice_(voice), theme_(theme), sendTranscript_(std::move(sendTranscript)) {
  auto* bar = kitRow(this, {14, 12, 14, 12}, 12);

  exit_ = circleButton(QStringLiteral("xmark"), 30, this);
  exit_->setToolTip(QStringLiteral("退出语音模式"));
  connect(exit_, &QAbstractButton::clicked, this, [this] { voice_.exitVoiceMode(); });
  bar->addWidget(exit_);

  auto* controls = new QWidget(this);
  auto* centre = kitRow(controls, {0, 0, 0, 0}, 0);
  bar->addWidget(controls, 1);

  auto* mic = new RowButton(controls);
  mic->row()->addWidget(symbolLabel(QStringLiteral("mic.fill"), {}, mic));
  mic->row()->addWidget(textLabel(QStringLiteral("点击说话，或长按空格"), mic));
  mic_ = mic;
  connect(mic_, &QAbstractButton::clicked, this, [this] {
    if (voice_.recordingState() != VoiceRules::RecordingState::idle) return;
    voice_.ensureMicPermission(true);
  });

  auto* listening = new RowButton(controls);
  auto* dot = new QLabel(listening);
  dot->setFixedSize(9, 9);
  dot->setObjectName(QStringLiteral("recordingDot"));
  listening->row()->addWidget(dot);
  listeningText_ = textLabel({}, listening);
  listeningText_->setWordWrap(true);
  listening->row()->addWidget(listeningText_, 1);
  liveMeter_ = new VoiceLevelMeter(true, listening);
  listening->row()->addWidget(liveMeter_);
  listening_ = listening;
  connect(listening_, &QAbstractButton::clicked, this, [this] { voice_.stopRecording(); });

  transcribing_ = rowWidget(controls);
  transcribing_->layout()->addWidget(
      new SpinnerView(14, ComposerColors::light().spinner, transcribing_));
  transcribingText_ = textLabel({}, transcribing_);
  transcribingText_->setWordWrap(true);
  transcribing_->layout()->addWidget(transcribingText_);

  reading_ = rowWidget(controls);
  reading_->layout()->addWidget(symbolLabel(QStringLiteral("speaker.wave.2.fill"), {}, reading_));
  reading_->layout()->addWidget(textLabel(QStringLiteral("正在朗读…"), reading_));
  stillMeter_ = new VoiceLevelMeter(false, reading_);
  reading_->layout()->addWidget(stillMeter_);

  for (QWidget* piece :
       {static_cast<QWidget*>(mic_), static_cast<QWidget*>(listening_), transcribing_, reading_})
    centre->addWidget(piece, piece == listening_ ? 1 : 0, Qt::AlignCenter);

  stop_ = circleButton(QStringLiteral("stop.fill"), 28, this);
  stop_->setToolTip(QStringLiteral("停止朗读"));
  connect(stop_, &QAbstractButton::clicked, this, [this] { voice_.stopReadAloud(); });
  bar->addWidget(stop_);

  for (auto signal :
       {&VoiceModeController::modeChanged, &VoiceModeController::recordingStateChanged,
        &VoiceModeController::playingMessageIdChanged, &VoiceModeController::liveTranscriptChanged,
        &VoiceModeController::micLevelChanged})
    connect(&voice_, signal, this, &VoiceBarView::sync);
  connect(&theme_, &ThemeManager::themeChanged, this, &VoiceBarView::syncColors);
  syncColors();
  sync();
}

VoiceBarView::~VoiceBarView() {
  removeSpaceKeyMonitor();
}

VoiceBarView::Controls VoiceBarView::shownControls() const {
  using S = VoiceRules::RecordingState;
  switch (voice_.recordingState()) {
    case S::recording:
      return Controls::listening;
    case S::transcribing:
      return Controls::transcribing;
    case S::idle:
      break;
  }
  return voice_.playingMessageId() ? Controls::readingAloud : Controls::microphone;
}

QString VoiceBarView::headElided(const QString& text, const QFont& font, int width) {
  const QFontMetrics metrics(font);
  if (width <= 0 || metrics.horizontalAdvance(text) <= 2 * width) return text;
  // Two lines' worth of the newest words, behind an ellipsis.
  const QString ellipsis = QStringLiteral("…");
  qsizetype start = 0;
  while (start < text.size() && metrics.horizontalAdvance(ellipsis + text.mid(start)) >
                                    2 * width - metrics.averageCharWidth())
    ++start;
  return ellipsis + text.mid(start);
}

void VoiceBarView::sync() {
  const Controls shown = shownControls();
  mic_->setVisible(shown == Controls::microphone);
  listening_->setVisible(shown == Controls::listening);
  transcribing_->setVisible(shown == Controls::transcribing);
  reading_->setVisible(shown == Controls::readingAloud);
  stop_->setVisible(voice_.playingMessageId().has_value());

  const QString live = voice_.liveTranscript();
  const QColor red = SystemColors::forDarkMode(theme_.isDarkMode()).red;
  const QColor primary = palette().color(QPalette::WindowText);
  QColor secondary = primary;
  secondary.setAlphaF(0.55);
  const QFont font = appFont(13, QFont::Medium);
  if (live.isEmpty()) {
    listeningText_->setText(QStringLiteral("聆听中 · 点击结束"));
    ComposerColors::setTextColour(listeningText_, red);
  } else {
    listeningText_->setText(headElided(live, font, listeningText_->width()));
    ComposerColors::setTextColour(listeningText_, primary);
  }
  if (live.isEmpty()) {
    transcribingText_->setText(QStringLiteral("正在识别…"));
    ComposerColors::setTextColour(transcribingText_, secondary);
  } else {
    transcribingText_->setText(headElided(live, font, 320));
    ComposerColors::setTextColour(transcribingText_, primary);
  }
  liveMeter_->setLevel(voice_.micLevel());
}

void VoiceBarView::syncColors() {
  const QColor primary = theme_.currentTheme().primary;
  const QColor red = SystemColors::forDarkMode(theme_.isDarkMode()).red;
  QColor label = palette().color(QPalette::WindowText);
  QColor faint = label;
  faint.setAlphaF(0.06);
  QColor secondary = label;
  secondary.setAlphaF(0.55);
  setCircleColours(*exit_, secondary, faint);
  setCircleColours(*stop_, Qt::white, primary);
  liveMeter_->setColor(red);
  stillMeter_->setColor(primary);
  for (QLabel* symbol : findChildren<QLabel*>()) {
    const QString name = symbol->property("symbol").toString();
    if (!name.isEmpty()) symbol->setPixmap(Icons::icon(name, primary, 15).pixmap(15, 15));
  }
  for (QWidget* row : {static_cast<QWidget*>(mic_), static_cast<QWidget*>(reading_)})
    for (QLabel* text : row->findChildren<QLabel*>())
      if (text->pixmap().isNull()) ComposerColors::setTextColour(text, primary);
  findChild<QLabel*>(QStringLiteral("recordingDot"))
      ->setPixmap(recordingDot(red, devicePixelRatioF()));
  sync();
}

void VoiceBarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  sync();
}

void VoiceBarView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (sendTranscript_) voice_.sendTranscript = sendTranscript_;
  installSpaceKeyMonitor();
}

void VoiceBarView::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  removeSpaceKeyMonitor();
}

void VoiceBarView::installSpaceKeyMonitor() {
  if (monitoring_) return;
  qApp->installEventFilter(this);
  monitoring_ = true;
  const QWidget* focus = QApplication::focusWidget();
  logVoice(QStringLiteral("空格监听挂上 firstResponder=%1")
               .arg(focus ? QString::fromLatin1(focus->metaObject()->className())
                          : QStringLiteral("nil")));
}

void VoiceBarView::removeSpaceKeyMonitor() {
  if (!monitoring_) return;
  qApp->removeEventFilter(this);
  monitoring_ = false;
}

bool VoiceBarView::eventFilter(QObject* watched, QEvent* event) {
  // Key events reach the window first and then each widget they propagate to; deciding at the
  // window sees every press exactly once.
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
    return QWidget::eventFilter(watched, event);
  if (!watched->isWindowType()) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const QWidget* focus = QApplication::focusWidget();
  const bool textView = qobject_cast<const QTextEdit*>(focus) ||
                        qobject_cast<const QPlainTextEdit*>(focus) ||
                        qobject_cast<const QLineEdit*>(focus);
  const bool consumed = voice_.handleSpaceKey(
      key->key() == kSpaceKey, event->type() == QEvent::KeyPress, key->isAutoRepeat(), textView);
  return consumed || QWidget::eventFilter(watched, event);
}
