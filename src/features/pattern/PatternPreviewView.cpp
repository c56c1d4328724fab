#include "features/pattern/PatternPreviewView.h"

#include "features/pattern/PatternPreviewWebView.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitSymbolButton.h"
#include "ui/RoundedFrame.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// The zoom bar's rounded face in the theme's surface colour.
class ZoomBarFace : public QWidget {
 public:
  ZoomBarFace(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& colours = theme_.currentTheme();
    QPainter painter(this);
    paintRoundedFrame(painter, rect(), 12, withOpacity(colours.surfaceBackground, 0.92),
                      colours.border);
  }

 private:
  ThemeManager& theme_;
};

}  // namespace

PatternPreviewView::PatternPreviewView(ThemeManager& theme, QWidget* parent)
    : QWidget(parent), theme_(theme) {
  auto* stack = new QStackedLayout(this);

  empty_ = new QWidget(this);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setSpacing(12);
  emptyColumn->addStretch();
  emptyIcon_ = new QLabel(empty_);
  emptyIcon_->setAlignment(Qt::AlignCenter);
  emptyText_ = new QLabel(QStringLiteral("填写测量值后点「生成纸样」"), empty_);
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setFont(appFont(13));
  // The preview can be narrower than its texts; they wrap rather than run past its edges.
  emptyText_->setWordWrap(true);
  emptyColumn->addWidget(emptyIcon_);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addStretch();
  stack->addWidget(empty_);

  showing_ = new QWidget(this);
  auto* column = kitColumn(showing_, {}, 0);
  caption_ = new QLabel(showing_);
  caption_->setFont(appFont(11));
  caption_->setAlignment(Qt::AlignCenter);
  caption_->setWordWrap(true);
  caption_->setContentsMargins(8, 8, 8, 8);
  caption_->hide();
  column->addWidget(caption_);
  scroll_ = new QScrollArea(showing_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  scroll_->setWidgetResizable(false);
  // The pane's own background shows through around the pattern.
  scroll_->viewport()->setAutoFillBackground(false);
  webView_ = new PatternPreviewWebView;
  scroll_->setWidget(webView_);
  scroll_->viewport()->installEventFilter(this);
  // The caption's coming and going resizes the scroll area, not the pane.
  scroll_->installEventFilter(this);
  // The page takes the wheel first: Ctrl with it zooms here rather than in the engine.
  connect(webView_, &PatternPreviewWebView::drawn, this, [this] {
    if (QWidget* proxy = webView_->focusProxy()) proxy->installEventFilter(this);
  });
  column->addWidget(scroll_, 1);
  stack->addWidget(showing_);

  zoomBar_ = new ZoomBarFace(theme, showing_);
  auto* bar = kitRow(zoomBar_, {6, 6, 6, 6}, 4);
  const struct {
    const char* symbol;
    const char* name;
    void (PatternPreviewView::*action)();
  } buttons[] = {
      {"minus.magnifyingglass", "缩小", &PatternPreviewView::zoomOut},
      {"arrow.up.left.and.down.right.magnifyingglass", "实际大小",
       &PatternPreviewView::zoomToActualSize},
      {"plus.magnifyingglass", "放大", &PatternPreviewView::zoomIn},
  };
  for (const auto& entry : buttons) {
    auto* button = new KitSymbolButton(zoomBar_);
    const QString symbol = QString::fromLatin1(entry.symbol);
    button->setLookSource([this, symbol] {
      KitSymbolButton::Look look;
      look.symbol = symbol;
      look.symbolSize = 14;
      look.colour = theme_.currentTheme().text;
      look.height = 22;
      look.minWidth = 26;
      return look;
    });
    button->setToolTip(QString::fromUtf8(entry.name));
    button->setAccessibleName(QString::fromUtf8(entry.name));
    connect(button, &QAbstractButton::clicked, this, entry.action);
    bar->addWidget(button);
    zoomButtons_.append(button);
  }
  zoomBar_->adjustSize();

  stack->setCurrentWidget(empty_);
  applyTheme();
  connect(&theme_, &ThemeManager::themeChanged, this, &PatternPreviewView::applyTheme);
}

void PatternPreviewView::applyTheme() {
  const Theme& colours = theme_.currentTheme();
  emptyIcon_->setPixmap(
      Icons::pixmap(QStringLiteral("scissors"), colours.textSecondary, 40, devicePixelRatioF()));
  for (QLabel* label : {emptyText_, caption_}) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colours.textSecondary);
    label->setPalette(palette);
  }
  zoomBar_->update();
}

QString PatternPreviewView::caption(const PatternPagination& p) {
  return QStringLiteral("共 %1 页（%2×%3，%4）— 打印后裁边拼贴")
      .arg(QString::number(p.pages), QString::number(p.cols), QString::number(p.rows), p.page);
}

double PatternPreviewView::zoomedOut(double m) {
  return std::max(std::min(m * 0.8, buttonMaximum), buttonMinimum);
}

double PatternPreviewView::zoomedIn(double m) {
  return std::max(std::min(m * 1.25, buttonMaximum), buttonMinimum);
}

void PatternPreviewView::loadSVG(const QString& svg) {
  // Laid out first, so the pattern is fitted to the pane's real width from its first paint.
  static_cast<QStackedLayout*>(layout())->setCurrentWidget(showing_);
  showing_->layout()->activate();
  setMagnification(1.0);
  webView_->showSvg(svg);
  placeZoomBar();
}

void PatternPreviewView::showEmpty() {
  static_cast<QStackedLayout*>(layout())->setCurrentWidget(empty_);
}

bool PatternPreviewView::isShowingPattern() const {
  return static_cast<QStackedLayout*>(layout())->currentWidget() == showing_;
}

void PatternPreviewView::setPagination(const std::optional<PatternPagination>& pagination) {
  caption_->setVisible(pagination.has_value());
  caption_->setText(pagination ? caption(*pagination) : QString());
}

void PatternPreviewView::setMagnification(double magnification) {
  magnification_ = magnification;
  fitWebView();
}

void PatternPreviewView::zoomOut() {
  setMagnification(zoomedOut(magnification_));
}

void PatternPreviewView::zoomToActualSize() {
  setMagnification(1.0);
}

void PatternPreviewView::zoomIn() {
  setMagnification(zoomedIn(magnification_));
}

void PatternPreviewView::placeZoomBar() {
  zoomBar_->adjustSize();
  zoomBar_->move(showing_->width() - zoomBar_->width() - 12,
                 showing_->height() - zoomBar_->height() - 12);
  zoomBar_->raise();
}

void PatternPreviewView::fitWebView() {
  // The scroll bars' room is left out, so a page that grows past the pane does not narrow it.
  const QSize pane = scroll_->maximumViewportSize();
  webView_->fit(pane, magnification_);
}

void PatternPreviewView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  fitWebView();
  placeZoomBar();
}

bool PatternPreviewView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == scroll_ && event->type() == QEvent::Resize) fitWebView();
  if (watched == scroll_->viewport() && event->type() == QEvent::Resize) placeZoomBar();
  if (event->type() == QEvent::Wheel &&
      (watched == scroll_->viewport() || watched == webView_->focusProxy())) {
    auto* wheel = static_cast<QWheelEvent*>(event);
    if (wheel->modifiers() & Qt::ControlModifier) {
      const double steps = wheel->angleDelta().y() / 120.0;
      setMagnification(
          std::clamp(magnification_ * std::pow(1.1, steps), wheelMinimum, wheelMaximum));
      return true;
    }
    // The view is as large as its page, so the page has nothing to scroll: the pane scrolls.
    if (watched == webView_->focusProxy()) {
      QCoreApplication::sendEvent(scroll_->viewport(), event);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}
