#include "features/assets/AssetPreviewOverlay.h"

#include "features/assets/AssetLibraryService.h"
#include "features/assets/AssetPreview.h"
#include "features/assets/ZoomableImage.h"
#include "ui/AppFont.h"
#include "ui/AssetPreviewColors.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/PlatformVideoPlayer.h"
#include "ui/SpinnerView.h"
#include "ui/ThemeManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr qreal kCornerRadius = 10;

// A part of the overlay that keeps clicks from the backdrop beneath it.
class ClickStop : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// A box with rounded corners that clips its one child to them, on a colour of its own.
class RoundedBox : public ClickStop {
 public:
  explicit RoundedBox(QWidget* parent) : ClickStop(parent) {
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
  }
  void setFill(const QColor& colour) {
    fill_ = colour;
    update();
  }

 protected:
  void resizeEvent(QResizeEvent*) override {
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), fill_);
  }

 private:
  QColor fill_;
};

QLabel* whiteLabel(const QString& text, qreal size, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(parent);
  // Asset names come from the library: never markup.
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  label->setFont(appFont(size, weight));
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

AssetPreviewOverlay::AssetPreviewOverlay(AssetPreview& preview, AssetLibraryService& service,
                                         ThemeManager& theme, FileViewMaker makeFileView,
                                         QWidget* parent)
    : QWidget(parent),
      preview_(preview),
      service_(service),
      theme_(theme),
      makeFileView_(std::move(makeFileView)) {
  setObjectName(QStringLiteral("AssetPreviewOverlay"));
  auto* column = kitColumn(this, {20, 20, 20, 20}, 12);

  auto* content = new QWidget(this);
  pages_ = new QStackedLayout(content);
  column->addWidget(content, 1);

  idlePage_ = new QWidget(content);
  pages_->addWidget(idlePage_);

  loadingPage_ = new QWidget(content);
  auto* loadingColumn = new QVBoxLayout(loadingPage_);
  loadingColumn->setSpacing(10);
  loadingColumn->addStretch(1);
  auto* spinner = new SpinnerView(22, QColor(), loadingPage_);
  loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
  loadingText_ = whiteLabel(QStringLiteral("加载中…"), 12, QFont::Normal, loadingPage_);
  loadingColumn->addWidget(loadingText_, 0, Qt::AlignHCenter);
  loadingColumn->addStretch(1);
  pages_->addWidget(loadingPage_);

  image_ = new ZoomableImage(content);
  pages_->addWidget(image_);

  streamPage_ = new QWidget(content);
  auto* streamColumn = new QVBoxLayout(streamPage_);
  streamColumn->setContentsMargins(0, 0, 0, 0);
  auto* playerBox = new RoundedBox(streamPage_);
  player_ = new PlatformVideoPlayer(nullptr, playerBox);
  playerBox->layout()->addWidget(player_);
  streamColumn->addWidget(playerBox);
  noPlayer_ = whiteLabel(QStringLiteral("播放器没建起来"), 13, QFont::Normal, streamPage_);
  streamColumn->addWidget(noPlayer_);
  pages_->addWidget(streamPage_);

  filePage_ = new RoundedBox(content);
  pages_->addWidget(filePage_);

  failedPage_ = new QWidget(content);
  auto* failedColumn = new QVBoxLayout(failedPage_);
  failedColumn->setSpacing(10);
  failedColumn->addStretch(1);
  auto* failedBox = new ClickStop(failedPage_);
  auto* failedInner = new QVBoxLayout(failedBox);
  failedInner->setSpacing(10);
  failedIcon_ = new QLabel(failedBox);
  failedIcon_->setAlignment(Qt::AlignCenter);
  failedInner->addWidget(failedIcon_, 0, Qt::AlignHCenter);
  failedText_ = whiteLabel(QString(), 13, QFont::Normal, failedBox);
  failedText_->setWordWrap(true);
  failedInner->addWidget(failedText_);
  failedOpen_ =
      new KitButton(QStringLiteral("在浏览器打开"), KitButton::Kind::secondary, failedBox);
  failedOpen_->setButtonSize(KitButton::Size::small);
  failedInner->addWidget(failedOpen_, 0, Qt::AlignHCenter);
  failedColumn->addWidget(failedBox, 0, Qt::AlignHCenter);
  failedColumn->addStretch(1);
  pages_->addWidget(failedPage_);

  auto* bar = new ClickStop(this);
  auto* row = kitRow(bar, {}, 10);
  title_ = whiteLabel(QString(), 13, QFont::Medium, bar);
  title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(title_);
  row->addSpacing(12);
  row->addStretch(1);
  open_ = new KitButton(QStringLiteral("在浏览器打开"), KitButton::Kind::secondary, bar);
  copy_ = new KitButton(QStringLiteral("复制链接"), KitButton::Kind::secondary, bar);
  close_ = KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"), bar);
  // Bordered like the bar's other buttons, so that it stands out on the dark backdrop.
  close_->setKind(KitButton::Kind::secondary);
  close_->setToolTip(QStringLiteral("关闭（Esc）"));
  for (KitButton* button : {open_, copy_, close_}) {
    button->setButtonSize(KitButton::Size::small);
    row->addWidget(button);
  }
  column->addWidget(bar);

  const auto openItem = [this] {
    if (preview_.item()) service_.openInBrowser(*preview_.item());
  };
  connect(open_, &KitButton::clicked, this, openItem);
  connect(failedOpen_, &KitButton::clicked, this, openItem);
  connect(copy_, &KitButton::clicked, this, [this] {
    if (preview_.item()) service_.copyLink(*preview_.item());
  });
  connect(close_, &KitButton::clicked, this, [this] { preview_.close(); });
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WindowShortcut);
  connect(escape, &QShortcut::activated, this, [this] { preview_.close(); });

  connect(&preview_, &AssetPreview::itemChanged, this, &AssetPreviewOverlay::itemChanged);
  connect(&preview_, &AssetPreview::contentChanged, this, &AssetPreviewOverlay::contentChanged);
  connect(&preview_, &AssetPreview::playerChanged, this, &AssetPreviewOverlay::playerChanged);
  connect(&theme_, &ThemeManager::themeChanged, this, &AssetPreviewOverlay::applyTheme);
  applyTheme();
  itemChanged();
  contentChanged();
  playerChanged();
}

QString AssetPreviewOverlay::shownPage() const {
  QWidget* current = pages_->currentWidget();
  if (current == loadingPage_) return QStringLiteral("loading");
  if (current == image_) return QStringLiteral("image");
  if (current == streamPage_) return QStringLiteral("stream");
  if (current == filePage_) return QStringLiteral("file");
  if (current == failedPage_) return QStringLiteral("failed");
  return QStringLiteral("idle");
}

void AssetPreviewOverlay::applyTheme() {
  const AssetPreviewColors colours = AssetPreviewColors::forDarkMode(theme_.isDarkMode());
  for (QLabel* label : {title_, failedText_, noPlayer_}) kitSetTextColour(label, colours.text);
  kitSetTextColour(loadingText_, colours.dimText);
  if (auto* spinner = loadingPage_->findChild<SpinnerView*>()) spinner->setColor(colours.text);
  failedIcon_->setPixmap(
      Icons::pixmap(QStringLiteral("exclamationmark.triangle"), colours.warning, 22));
  static_cast<RoundedBox*>(filePage_)->setFill(colours.fileBackground);
  if (auto* box = static_cast<RoundedBox*>(player_->parentWidget()))
    box->setFill(colours.playerBackground);
  update();
}

void AssetPreviewOverlay::itemChanged() {
  const bool shown = preview_.item().has_value();
  setVisible(shown);
  if (!shown) return;
  raise();
  const AssetItem& item = *preview_.item();
  title_->setText(AssetLibraryService::displayTitle(item));
  const bool hasLink = !service_.noLinkReason(item);
  open_->setVisible(hasLink);
  copy_->setVisible(hasLink);
  failedOpen_->setVisible(hasLink);
  setFocus(Qt::OtherFocusReason);
}

void AssetPreviewOverlay::contentChanged() {
  const AssetPreviewContent& content = preview_.content();
  if (fileView_ && (content.which != AssetPreviewContent::Case::file ||
                    fileView_->property("assetFile").toString() != content.url.toLocalFile())) {
    delete fileView_;
  }
  switch (content.which) {
    case AssetPreviewContent::Case::idle:
      image_->setImage({});
      pages_->setCurrentWidget(idlePage_);
      break;
    case AssetPreviewContent::Case::loading:
      image_->setImage({});
      pages_->setCurrentWidget(loadingPage_);
      break;
    case AssetPreviewContent::Case::image:
      image_->setImage(content.image);
      pages_->setCurrentWidget(image_);
      break;
    case AssetPreviewContent::Case::stream:
      pages_->setCurrentWidget(streamPage_);
      break;
    case AssetPreviewContent::Case::file:
      if (!fileView_ && makeFileView_) {
        const QString path = content.url.toLocalFile();
        fileView_ = makeFileView_(path, filePage_);
        if (fileView_) {
          fileView_->setProperty("assetFile", path);
          filePage_->layout()->addWidget(fileView_);
        }
      }
      pages_->setCurrentWidget(filePage_);
      break;
    case AssetPreviewContent::Case::failed:
      failedText_->setText(content.message);
      pages_->setCurrentWidget(failedPage_);
      break;
  }
}

void AssetPreviewOverlay::playerChanged() {
  player_->setPlayer(preview_.player());
  player_->parentWidget()->setVisible(preview_.player() != nullptr);
  noPlayer_->setVisible(preview_.player() == nullptr);
}

void AssetPreviewOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), AssetPreviewColors::forDarkMode(theme_.isDarkMode()).backdrop);
}

void AssetPreviewOverlay::mousePressEvent(QMouseEvent* event) {
  // Only clicks that nothing above the backdrop took.
  if (event->button() == Qt::LeftButton) preview_.close();
  event->accept();
}
