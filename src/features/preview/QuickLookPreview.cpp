#include "features/preview/QuickLookPreview.h"

#include "features/preview/CSVGridView.h"
#include "features/preview/FilePreviewKind.h"
#include "features/preview/FilePreviewLoader.h"
#include "features/preview/PreviewFileAccess.h"
#include "features/preview/PreviewViewKit.h"
#include "features/preview/SourceTextView.h"
#include "ui/Formatting.h"
#include "ui/KitButton.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include "core/Background.h"
#include "core/LoggedText.h"
#include "platform/pdfcheck/PdfPageTree.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QStackedLayout>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

#include <unistd.h>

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

// PDFs above this are shown as the file card rather than read into memory.
constexpr qint64 kPdfReadLimit = 256 * 1024 * 1024;

// The document of `bytes`, parsed here (a worker) and handed to the window's thread, or none
// when Qt Pdf cannot show a page of it. It is freed on the thread it lives on: a worker has no
// event loop for a later deletion.
std::shared_ptr<QPdfDocument> parsedDocument(QByteArray bytes) {
  auto* document = new QPdfDocument();
  std::shared_ptr<QPdfDocument> shared(document, [](QPdfDocument* held) {
    if (held->thread() == QThread::currentThread())
      delete held;
    else
      held->deleteLater();
  });
  // The document reads from its buffer while it is open; the buffer goes with it.
  auto* buffer = new QBuffer(document);
  buffer->setData(std::move(bytes));
  buffer->open(QIODevice::ReadOnly);
  document->load(buffer);
  if (document->status() != QPdfDocument::Status::Ready || document->pageCount() <= 0) return {};
  document->moveToThread(QCoreApplication::instance()->thread());
  return shared;
}

}  // namespace

struct QuickLookPreview::Item {
  int generation = 0;
  Shown shown = Shown::card;
  QImage image;
  std::shared_ptr<QPdfDocument> pdf;
  QString cardSize;
};

QuickLookPreview::QuickLookPreview(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      stack_(new QStackedLayout(this)),
      imageView_(new FittedImage(image_, this)),
      pdfView_(new QPdfView(this)),
      textView_(new SourceTextView(this)),
      gridView_(new CSVGridView(theme, this)),
      loader_(new FilePreviewLoader(this)),
      card_(new QWidget(this)),
      cardIcon_(kitSymbol(card_)),
      cardName_(kitLabel({}, kitFont(KitTextStyle::body, QFont::DemiBold), {}, card_)),
      cardSize_(kitLabel({}, kitFont(KitTextStyle::subheadline), {}, card_)) {
  setObjectName(QStringLiteral("QuickLookPreview"));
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

QuickLookPreview::~QuickLookPreview() {
  // The view lets go of the document before the document goes.
  pdfView_->setDocument(nullptr);
}

void QuickLookPreview::setFolderSource(std::function<std::optional<QString>()> folder) {
  folder_ = folder;
  loader_->setFolderSource(std::move(folder));
}

std::optional<QString> QuickLookPreview::folder() const {
  return folder_ ? folder_() : std::nullopt;
}

void QuickLookPreview::setOpensWithSystem(bool opens) {
  openButton_->setVisible(opens);
}

bool QuickLookPreview::opensWithSystem() const {
  return !openButton_->isHidden();
}

void QuickLookPreview::setPath(const QString& path) {
  if (path == path_) {
    refresh();
    return;
  }
  const bool first = path_.isEmpty();
  path_ = path;
  stamp_ = QuickLookRefresh::stamp(path_);
  // The file is the user's: its name stands in a line only as its tag.
  const QString name = LoggedText::path(path_);
  loadItem(first ? QStringLiteral("QuickLook 装载 ") + name + QStringLiteral(" view=ok item=")
                 : QStringLiteral("QuickLook 换装 ") + name + QStringLiteral(" item="));
}

void QuickLookPreview::refresh() {
  if (path_.isEmpty()) return;
  const std::optional<QuickLookRefresh::FileStamp> now = QuickLookRefresh::stamp(path_);
  // A file that now leads out of its folder is loaded again, so the gate replaces what it showed.
  const bool left = shown_ != Shown::card && !PreviewFileAccess::staysInside(path_, folder());
  if (!left && (!now || now == stamp_)) return;
  // Hidden, the stamp stays: the refresh happens once the view is shown again.
  if (!isVisible()) return;
  stamp_ = now;
  loadItem({});
  PreviewViewKit::log(QStringLiteral("QuickLook 刷新 ") + LoggedText::path(path_) +
                      QStringLiteral("（文件变了 size=") + QString::number(now ? now->size : 0) +
                      QStringLiteral("）"));
}

int QuickLookPreview::pdfPageCount() const {
  return shown_ == Shown::pdf && pdf_ ? pdf_->pageCount() : 0;
}

QString QuickLookPreview::cardText() const {
  return cardName_->text() + u'\n' + cardSize_->text();
}

void QuickLookPreview::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  refresh();
}

void QuickLookPreview::loadItem(const QString& logLine) {
  image_ = QImage();
  pdfView_->setDocument(nullptr);
  pdf_.reset();
  const int generation = ++generation_;
  const FilePreviewKind kind = FilePreviewKinds::forPath(path_);
  if (kind != FilePreviewKind::other && kind != FilePreviewKind::spreadsheet) {
    isLoading_ = false;
    shown_ = kind == FilePreviewKind::csv ? Shown::grid : Shown::text;
    loader_->load(path_, true);
    stack_->setCurrentWidget(shown_ == Shown::grid ? static_cast<QWidget*>(gridView_) : textView_);
    if (!logLine.isEmpty()) PreviewViewKit::log(logLine + itemText(true));
    return;
  }
  isLoading_ = true;
  pendingLog_ = logLine;
  runInBackground(
      BackgroundPool::ui, this,
      [path = path_, folder = folder(), generation] { return readItem(path, folder, generation); },
      [this](Item item) { applyItem(std::move(item)); });
}

QuickLookPreview::Item QuickLookPreview::readItem(const QString& path,
                                                  const std::optional<QString>& folder,
                                                  int generation) {
  Item item;
  item.generation = generation;
  const PreviewFileAccess::Opened opened = PreviewFileAccess::open(path, folder);
  if (!opened.ok()) {
    item.cardSize = PreviewFileAccess::describe(opened.refusal);
    return item;
  }
  item.cardSize = Formatting::byteCount(opened.status.st_size);
  {
    QFile file;
    if (file.open(opened.handle.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
      QImageReader reader(&file);
      reader.setAutoTransform(true);
      if (reader.canRead() && reader.read(&item.image)) {
        item.shown = Shown::image;
        return item;
      }
    }
  }
  item.image = QImage();
  if (FilePreviewKinds::pathExtension(path).compare(QLatin1String("pdf"), Qt::CaseInsensitive) !=
          0 ||
      opened.status.st_size > kPdfReadLimit || ::lseek(opened.handle.fd(), 0, SEEK_SET) != 0)
    return item;
  std::optional<QByteArray> bytes = PreviewFileAccess::read(opened.handle.fd(), kPdfReadLimit);
  // Qt Pdf never returns on a page tree that contains itself: such a file is caught before it
  // is parsed, and shown as the card, as is one Qt Pdf cannot read.
  if (bytes && bytes->startsWith("%PDF-") && PdfPageTree::ends(*bytes)) {
    item.pdf = parsedDocument(std::move(*bytes));
    if (item.pdf) item.shown = Shown::pdf;
  }
  return item;
}

void QuickLookPreview::applyItem(Item item) {
  if (item.generation != generation_) return;
  isLoading_ = false;
  shown_ = item.shown;
  if (shown_ == Shown::image) {
    image_ = std::move(item.image);
    stack_->setCurrentWidget(imageView_);
    imageView_->update();
  } else if (shown_ == Shown::pdf) {
    pdf_ = std::move(item.pdf);
    pdfView_->setDocument(pdf_.get());
    stack_->setCurrentWidget(pdfView_);
  } else {
    showCard(item.cardSize);
  }
  if (!pendingLog_.isEmpty()) PreviewViewKit::log(pendingLog_ + itemText(shown_ != Shown::none));
  pendingLog_.clear();
  Q_EMIT itemLoaded();
}

void QuickLookPreview::showCard(const QString& sizeText) {
  shown_ = Shown::card;
  cardName_->setText(PreviewViewKit::fileName(path_));
  cardSize_->setText(sizeText);
  stack_->setCurrentWidget(card_);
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
  kitSetSymbol(cardIcon_, QStringLiteral("doc"), theme.secondaryLabel, 44);
  kitSetTextColour(cardName_, theme.label);
  kitSetTextColour(cardSize_, theme.secondaryLabel);
  if (shown_ == Shown::text) showText();
}
