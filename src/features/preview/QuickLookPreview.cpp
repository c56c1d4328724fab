#include "features/preview/QuickLookPreview.h"

#include "features/preview/CSVGridView.h"
#include "features/preview/FilePreviewKind.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/PreviewViewKit.h"
#include "features/preview/SourceTextView.h"
#include "ui/Formatting.h"
#include "ui/KitButton.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The image scaled to fit the view, never enlarged, centred.
class FittedImage : public QWidget {
 public:
  FittedImage(const QImage& image, QWidget* parent) : QWidget(parent), image_(image) {
    setObjectName(QStringLiteral("QuickLookImage"));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect room = rect().adjusted(12, 12, -12, -12);
    QSize size = image_.size();
    if (size.width() > room.width() || size.height() > room.height())
      size.scale(room.size(), Qt::KeepAspectRatio);
    const QRect target(room.x() + (room.width() - size.width()) / 2,
                       room.y() + (room.height() - size.height()) / 2, size.width(), size.height());
    painter.drawImage(target, image_);
  }

 private:
  const QImage& image_;
};

QString itemText(bool set) {
  return set ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

QuickLookPreview::QuickLookPreview(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      stack_(new QStackedLayout(this)),
      imageView_(new FittedImage(image_, this)),
      pdf_(new QPdfDocument(this)),
      pdfView_(new QPdfView(this)),
      textView_(new SourceTextView(this)),
      gridView_(new CSVGridView(theme, this)),
      loader_(new FilePreviewLoader(this)),
      card_(new QWidget(this)),
      cardIcon_(PreviewViewKit::symbol(card_)),
      cardName_(PreviewViewKit::text({}, 13, QFont::DemiBold, card_)),
      cardSize_(PreviewViewKit::text({}, 11, QFont::Normal, card_)) {
  setObjectName(QStringLiteral("QuickLookPreview"));
  pdfView_->setDocument(pdf_);
  pdfView_->setPageMode(QPdfView::PageMode::MultiPage);
  pdfView_->setZoomMode(QPdfView::ZoomMode::FitToWidth);
  pdfView_->setFrameShape(QFrame::NoFrame);

  auto* column = new QVBoxLayout(card_);
  column->setSpacing(9);
  column->addStretch(1);
  column->addWidget(cardIcon_, 0, Qt::AlignHCenter);
  cardName_->setAlignment(Qt::AlignCenter);
  cardName_->setWordWrap(true);
  column->addWidget(cardName_);
  cardSize_->setAlignment(Qt::AlignCenter);
  column->addWidget(cardSize_);
  openButton_ = new KitButton(QStringLiteral("用系统程序打开"), KitButton::Kind::secondary, card_);
  openButton_->setButtonSize(KitButton::Size::small);
  connect(openButton_, &KitButton::clicked, this, [this] { Q_EMIT openRequested(path_); });
  column->addWidget(openButton_, 0, Qt::AlignHCenter);
  column->addStretch(1);

  for (QWidget* view : {imageView_, static_cast<QWidget*>(pdfView_),
                        static_cast<QWidget*>(textView_), static_cast<QWidget*>(gridView_), card_})
    stack_->addWidget(view);
  connect(loader_, &FilePreviewLoader::changed, this, &QuickLookPreview::showText);
  connect(&theme_, &ThemeManager::themeChanged, this, &QuickLookPreview::applyTheme);
  applyTheme();
}

QuickLookPreview::~QuickLookPreview() = default;

void QuickLookPreview::setOpensWithSystem(bool opens) { openButton_->setVisible(opens); }

bool QuickLookPreview::opensWithSystem() const { return !openButton_->isHidden(); }

void QuickLookPreview::setPath(const QString& path) {
  if (path == path_) {
    refresh();
    return;
  }
  const bool first = path_.isEmpty();
  path_ = path;
  stamp_ = QuickLookRefresh::stamp(path_);
  loadItem();
  const QString name = PreviewViewKit::fileName(path_);
  const QString item = itemText(shown_ != Shown::none);
  PreviewViewKit::log(
      first ? QStringLiteral("QuickLook 装载 ") + name + QStringLiteral(" view=ok item=") + item
            : QStringLiteral("QuickLook 换装 ") + name + QStringLiteral(" item=") + item);
}

void QuickLookPreview::refresh() {
  if (path_.isEmpty()) return;
  const std::optional<QuickLookRefresh::FileStamp> now = QuickLookRefresh::stamp(path_);
  if (!now || now == stamp_) return;
  // Hidden, the stamp stays: the refresh happens once the view is shown again.
  if (!isVisible()) return;
  stamp_ = now;
  loadItem();
  PreviewViewKit::log(QStringLiteral("QuickLook 刷新 ") + PreviewViewKit::fileName(path_) +
                      QStringLiteral("（文件变了 size=") + QString::number(now->size) +
                      QStringLiteral("）"));
}

int QuickLookPreview::pdfPageCount() const {
  return shown_ == Shown::pdf ? pdf_->pageCount() : 0;
}

QString QuickLookPreview::cardText() const {
  return cardName_->text() + u'\n' + cardSize_->text();
}

void QuickLookPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void QuickLookPreview::loadItem() {
  image_ = QImage();
  pdf_->close();
  QImageReader reader(path_);
  reader.setAutoTransform(true);
  const FilePreviewKind kind = FilePreviewKinds::forPath(path_);
  if (kind != FilePreviewKind::other && kind != FilePreviewKind::spreadsheet) {
    shown_ = kind == FilePreviewKind::csv ? Shown::grid : Shown::text;
    loader_->load(path_, true);
    stack_->setCurrentWidget(shown_ == Shown::grid ? static_cast<QWidget*>(gridView_) : textView_);
  } else if (reader.canRead() && reader.read(&image_)) {
    shown_ = Shown::image;
    stack_->setCurrentWidget(imageView_);
    imageView_->update();
  } else if (FilePreviewKinds::pathExtension(path_).compare(QLatin1String("pdf"),
                                                            Qt::CaseInsensitive) == 0 &&
             pdf_->load(path_) == QPdfDocument::Error::None) {
    shown_ = Shown::pdf;
    stack_->setCurrentWidget(pdfView_);
  } else {
    shown_ = Shown::card;
    cardName_->setText(PreviewViewKit::fileName(path_));
    const QFileInfo info(path_);
    cardSize_->setText(info.exists() ? Formatting::byteCount(info.size())
                                     : QStringLiteral("文件已被移动或删除"));
    stack_->setCurrentWidget(card_);
  }
}

void QuickLookPreview::showText() {
  if (loader_->isLoading()) return;
  const QString text = loader_->failure().value_or(loader_->raw());
  if (shown_ == Shown::grid)
    gridView_->setRaw(text);
  else
    textView_->setText(text, SemanticColors::forDarkMode(theme_.isDarkMode()).textSecondary);
}

void QuickLookPreview::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  PreviewViewKit::setSymbol(cardIcon_, QStringLiteral("doc"), theme.secondaryLabel, 44);
  PreviewViewKit::setTextColor(cardName_, theme.label);
  PreviewViewKit::setTextColor(cardSize_, theme.secondaryLabel);
  if (shown_ == Shown::text) showText();
}
