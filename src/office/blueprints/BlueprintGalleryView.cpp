#include "office/blueprints/BlueprintGalleryView.h"

#include "office/blueprints/BlueprintExporters.h"
#include "office/blueprints/BlueprintImageVersionSheet.h"
#include "office/blueprints/BlueprintPageViews.h"
#include "office/blueprints/BlueprintService.h"
#include "office/blueprints/BlueprintWebPages.h"
#include "office/blueprints/BlueprintWidgets.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/WithOpacity.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace BlueprintWidgets;

namespace {

QColor secondary(const BlueprintColors& c) { return c.secondaryLabel; }

// Runs `step` after each resize of the widget it watches.
class ResizeFollower final : public QObject {
 public:
  ResizeFollower(QObject* parent, std::function<void()> step)
      : QObject(parent), step_(std::move(step)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) step_();
    return false;
  }

 private:
  std::function<void()> step_;
};

}  // namespace

BlueprintGalleryView::BlueprintGalleryView(BlueprintService& service, Environment environment,
                                           QWidget* parent)
    : QWidget(parent), service_(service), env_(std::move(environment)) {
  if (!env_.schedule)
    env_.schedule = [](std::chrono::milliseconds delay, QObject* context, std::function<void()> step) {
      QTimer::singleShot(delay, context, std::move(step));
    };
  auto* column = kitColumn(this, {}, 0);

  header_ = pane([](const BlueprintColors& c) { return c.controlBackground; }, this);
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(16, 10, 16, 10);
  title_ = label(QStringLiteral("蓝图预览"), appFont(13, QFont::DemiBold), secondary, header_);
  count_ = label({}, appFont(12), secondary, header_);
  headerRow->addWidget(title_);
  headerRow->addSpacing(4);
  headerRow->addWidget(count_);
  headerRow->addStretch();
  column->addWidget(header_);
  column->addWidget(divider(this));

  body_ = new QStackedWidget(this);
  column->addWidget(body_, 1);

  // Empty state.
  empty_ = pane([](const BlueprintColors& c) { return c.windowBackground; }, body_);
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->addStretch();
  QWidget* tile = pane([](const BlueprintColors& c) { return withOpacity(c.purple, 0.08); }, empty_);
  tile->setFixedSize(72, 72);
  auto* tileLayout = new QVBoxLayout(tile);
  tileLayout->setContentsMargins(21, 21, 21, 21);
  tileLayout->addWidget(symbol(QStringLiteral("rectangle.on.rectangle"), 30,
                               [](const BlueprintColors& c) { return withOpacity(c.purple, 0.4); }, tile));
  emptyColumn->addWidget(tile, 0, Qt::AlignHCenter);
  emptyColumn->addSpacing(14);
  emptyColumn->addWidget(label(QStringLiteral("蓝图尚未生成"), appFont(14, QFont::DemiBold), secondary, empty_),
                         0, Qt::AlignHCenter);
  emptyColumn->addSpacing(6);
  emptyColumn->addWidget(label(QStringLiteral("在左侧描述内容后点击「生成蓝图」"), appFont(12), secondary, empty_),
                         0, Qt::AlignHCenter);
  emptyColumn->addStretch();
  body_->addWidget(empty_);

  // One page, fitted.
  singleArea_ = pane([](const BlueprintColors& c) { return c.windowBackground; }, body_);
  body_->addWidget(singleArea_);
  // The area gets its size only once the stack shows it: the one page follows every change.
  auto* follower = new ResizeFollower(singleArea_, [this] { placeSingle(); });
  singleArea_->installEventFilter(follower);

  // The grid.
  grid_ = new QScrollArea(body_);
  grid_->setWidgetResizable(true);
  grid_->setFrameShape(QFrame::NoFrame);
  gridContent_ = pane([](const BlueprintColors& c) { return c.windowBackground; });
  gridLayout_ = new QGridLayout(gridContent_);
  gridLayout_->setContentsMargins(16, 16, 16, 16);
  gridLayout_->setHorizontalSpacing(12);
  gridLayout_->setVerticalSpacing(12);
  grid_->setWidget(gridContent_);
  connect(grid_->verticalScrollBar(), &QScrollBar::valueChanged, this,
          [this] { updateLiveCards(); });
  body_->addWidget(grid_);

  // The export bar.
  QWidget* barDivider = divider(this);
  column->addWidget(barDivider);
  bar_ = pane([](const BlueprintColors& c) { return c.controlBackground; }, this);
  auto* barRow = kitRow(bar_, {16, 10, 16, 10}, 10);
  imageButton_ = new KitSymbolButton(bar_);
  pngButton_ = new KitSymbolButton(bar_);
  pngButton_->setText(QStringLiteral("下载 PNG"));
  pdfButton_ = new KitSymbolButton(bar_);
  message_ = label({}, appFont(12), secondary, bar_);
  barRow->addWidget(imageButton_);
  barRow->addWidget(pngButton_);
  barRow->addWidget(pdfButton_);
  barRow->addStretch();
  barRow->addWidget(message_);
  column->addWidget(bar_);
  connect(imageButton_, &QAbstractButton::clicked, this, [this] { service_.generateImageVersion(); });
  connect(pngButton_, &QAbstractButton::clicked, this, &BlueprintGalleryView::exportPNG);
  connect(pdfButton_, &QAbstractButton::clicked, this, &BlueprintGalleryView::requestPDFExport);
  // Only this gallery hears its own request and result.
  connect(this, &BlueprintGalleryView::pdfExportRequested, this, &BlueprintGalleryView::startPDFExport);
  connect(this, &BlueprintGalleryView::pdfExportFinished, this, &BlueprintGalleryView::handlePDFResult);

  connect(&service_, &BlueprintService::htmlPagesChanged, this, &BlueprintGalleryView::rebuild);
  connect(&service_, &BlueprintService::isGeneratingImageVersionChanged, this, &BlueprintGalleryView::refreshBar);
  connect(&service_, &BlueprintService::imageVersionErrorMessageChanged, this, &BlueprintGalleryView::refreshBar);
  connect(&service_, &BlueprintService::imageVersionChanged, this, &BlueprintGalleryView::syncSheet);
  BlueprintColors::followTheme(this, [this] { refreshBar(); });
  rebuild();
  barDivider->setVisible(true);
}

BlueprintGalleryView::~BlueprintGalleryView() = default;

QWidget* BlueprintGalleryView::singlePage() const {
  return single_;
}

BlueprintImageVersionSheet* BlueprintGalleryView::sheet() const {
  return sheet_;
}

void BlueprintGalleryView::rebuild() {
  const QStringList pages = service_.htmlPages();
  openPage(std::nullopt);
  qDeleteAll(cards_);
  cards_.clear();
  delete std::exchange(single_, nullptr);
  count_->setText(pages.isEmpty() ? QString() : QStringLiteral("·  %1 页").arg(pages.size()));
  const bool hasPages = !pages.isEmpty();
  bar_->setVisible(hasPages);
  if (QLayoutItem* item = layout()->itemAt(layout()->indexOf(bar_) - 1))
    if (item->widget()) item->widget()->setVisible(hasPages);
  if (pages.isEmpty()) {
    body_->setCurrentWidget(empty_);
  } else if (pages.size() == 1) {
    single_ = new BlueprintMiniWebView(singleArea_);
    single_->show();
    body_->setCurrentWidget(singleArea_);
    placeSingle();
  } else {
    for (int i = 0; i < pages.size(); ++i) {
      auto* card = new BlueprintPageCard(pages.at(i), i, pages.size(), gridContent_);
      connect(card, &BlueprintPageCard::clicked, this, [this](int index) { openPage(index); });
      gridLayout_->addWidget(card, i / 2, i % 2);
      cards_.append(card);
    }
    gridLayout_->setRowStretch(int((pages.size() + 1) / 2), 1);
    body_->setCurrentWidget(grid_);
    QTimer::singleShot(0, this, [this] { updateLiveCards(); });
  }
  refreshBar();
}

// A card's web view exists only while some of it is in view.
void BlueprintGalleryView::updateLiveCards() {
  const QRect visible(QPoint(0, grid_->verticalScrollBar()->value()), grid_->viewport()->size());
  for (BlueprintPageCard* card : cards_) card->setLive(visible.intersects(card->geometry()));
}

void BlueprintGalleryView::placeSingle() {
  if (!single_) return;
  const QSize room = singleArea_->size() - QSize(32, 32);
  const qreal scale = std::max(0.01, std::min(qreal(room.height()) / 720, qreal(room.width()) / 1280));
  const QSize size(qRound(1280 * scale), qRound(720 * scale));
  single_->setGeometry(QRect(QPoint((singleArea_->width() - size.width()) / 2,
                                    (singleArea_->height() - size.height()) / 2),
                             size));
  single_->showPage(service_.htmlPages().value(0), scale);
}

void BlueprintGalleryView::resizeEvent(QResizeEvent*) {
  placeSingle();
  placeViewer();
  QTimer::singleShot(0, this, [this] { updateLiveCards(); });
}

void BlueprintGalleryView::openPage(std::optional<int> index) {
  const QStringList pages = service_.htmlPages();
  if (index && (*index < 0 || *index >= pages.size() || pages.size() < 2)) index.reset();
  fullscreenIndex_ = index;
  if (!index) {
    delete std::exchange(viewer_, nullptr);
    return;
  }
  if (!viewer_) {
    viewer_ = new BlueprintFullscreenView(
        BlueprintFullscreenView::Actions{
            .onClose = [this] { openPage(std::nullopt); },
            .onPrev = [this] { if (fullscreenIndex_ && *fullscreenIndex_ >= 1) openPage(*fullscreenIndex_ - 1); },
            .onNext = [this] {
              if (fullscreenIndex_ && *fullscreenIndex_ < service_.htmlPages().size() - 1)
                openPage(*fullscreenIndex_ + 1);
            }},
        this);
    viewer_->show();
  }
  viewer_->showPage(pages.at(*index), *index, pages.size());
  placeViewer();
}

void BlueprintGalleryView::placeViewer() {
  if (!viewer_) return;
  viewer_->setGeometry(body_->geometry());
  viewer_->raise();
}

// ---- The bar -----------------------------------------------------------------------------------

QString BlueprintGalleryView::barMessage() const {
  return exportMessage_.value_or(service_.imageVersionErrorMessage().value_or(QString()));
}

void BlueprintGalleryView::refreshBar() {
  const BlueprintColors colours = BlueprintColors::current();
  const bool generating = service_.isGeneratingImageVersion();
  imageButton_->setText(generating ? QStringLiteral("生成中...") : QStringLiteral("生成图片版"));
  imageButton_->setLook(filledLook(generating ? QStringLiteral("wand.and.stars") : QStringLiteral("photo"),
                                   12, appFont(12, QFont::Medium), colours.onAccent,
                                   colours.imageButton, 14, 30));
  imageButton_->setEnabled(!isExportingPDF_ && !generating);
  pngButton_->setLook(filledLook(QStringLiteral("photo.on.rectangle.angled"), 12,
                                 appFont(12, QFont::Medium), colours.onAccent,
                                 withOpacity(colours.purple, 0.85), 14, 30));
  pngButton_->setEnabled(!isExportingPDF_);
  pdfButton_->setText(isExportingPDF_ ? QStringLiteral("导出中...") : QStringLiteral("导出 PDF"));
  pdfButton_->setLook(filledLook(isExportingPDF_ ? QStringLiteral("arrow.clockwise") : QStringLiteral("arrow.down.doc"),
                                 12, appFont(12, QFont::Medium), colours.label,
                                 colours.controlBackground, 14, 30, colours.separator));
  pdfButton_->setEnabled(!isExportingPDF_);
  message_->setText(barMessage());
}

void BlueprintGalleryView::showExportMessage(const QString& text) {
  exportMessage_ = text;
  const quint64 serial = ++messageSerial_;
  // A newer text stays its full lifetime: only the newest schedule clears.
  env_.schedule(messageLifetime, this, [this, serial] {
    if (serial != messageSerial_) return;
    exportMessage_.reset();
    refreshBar();
  });
  refreshBar();
}

// ---- PNG ---------------------------------------------------------------------------------------

void BlueprintGalleryView::exportPNG() {
  const QStringList pages = service_.htmlPages();
  if (pages.isEmpty()) return;
  showExportMessage(QStringLiteral("⏳ 正在截图..."));
  // The newest export replaces a running one; its result is then never delivered.
  pngExporter_ = std::make_unique<BlueprintPNGExporter>(pages);
  BlueprintPNGExporter* exporter = pngExporter_.get();
  exporter->setLoadDeadline(env_.loadDeadline);
  connect(exporter, &BlueprintPageExporter::finished, this, [this, exporter] {
    if (pngExporter_.get() != exporter) return;
    const QList<QImage> images = exporter->images();
    pngExporter_.release()->deleteLater();
    handlePNGImages(images);
  });
  exporter->start();
}

void BlueprintGalleryView::handlePNGImages(const QList<QImage>& images) {
  if (images.isEmpty()) {
    showExportMessage(QStringLiteral("✕ 截图失败"));
    return;
  }
  if (images.size() == 1) {
    const QString path = env_.savePath(this, QStringLiteral("blueprint.png"));
    if (path.isEmpty()) return;
    if (!images.first().save(path, "PNG")) {
      showExportMessage(QStringLiteral("✕ 保存失败"));
      return;
    }
    showExportMessage(QStringLiteral("✓ 已保存"));
    env_.reveal(path);
    return;
  }
  const QString downloads = env_.downloadsFolder();
  if (downloads.isEmpty()) return;
  const QString folder = BlueprintExportFiles::freshName(
      downloads, QStringLiteral("Blueprint_") + QString::number(QDateTime::currentSecsSinceEpoch()), {});
  int written = 0;
  if (QDir().mkpath(folder)) {
    for (int n = 1; n <= images.size(); ++n)
      if (images.at(n - 1).save(folder + QStringLiteral("/page_%1.png").arg(n, 2, 10, QLatin1Char('0')), "PNG"))
        ++written;
  }
  if (written == 0) {
    showExportMessage(QStringLiteral("✕ 保存失败"));
    return;
  }
  env_.reveal(folder);
  showExportMessage(QStringLiteral("✓ %1 张已保存").arg(written));
}

// ---- PDF ---------------------------------------------------------------------------------------

void BlueprintGalleryView::requestPDFExport() {
  isExportingPDF_ = true;
  showExportMessage(QStringLiteral("⏳ 正在导出 PDF..."));
  Q_EMIT pdfExportRequested();
}

void BlueprintGalleryView::startPDFExport() {
  pdfExporter_ = std::make_unique<BlueprintPDFExporter>(service_.htmlPages(), env_.downloadsFolder());
  BlueprintPDFExporter* exporter = pdfExporter_.get();
  exporter->setLoadDeadline(env_.loadDeadline);
  connect(exporter, &BlueprintPageExporter::finished, this, [this, exporter] {
    if (pdfExporter_.get() != exporter) return;
    const QString path = exporter->writtenPath();
    pdfExporter_.release()->deleteLater();
    if (!path.isEmpty()) env_.reveal(path);
    Q_EMIT pdfExportFinished(!path.isEmpty());
  });
  exporter->start();
}

void BlueprintGalleryView::handlePDFResult(bool success) {
  isExportingPDF_ = false;
  showExportMessage(success ? QStringLiteral("✓ PDF 已保存到下载文件夹") : QStringLiteral("✕ 导出失败"));
}

// ---- Image version sheet -----------------------------------------------------------------------

void BlueprintGalleryView::syncSheet() {
  const std::optional<BlueprintImageVersion> version = service_.imageVersion();
  if (!version) {
    if (sheet_) sheet_->close();
    return;
  }
  if (sheet_) sheet_->deleteLater();
  sheet_ = new BlueprintImageVersionSheet(*version, BlueprintImageVersionSheet::Environment{
                                                        .savePath = env_.savePath, .reveal = env_.reveal},
                                          this);
  connect(sheet_, &QDialog::finished, this, [this] { service_.setImageVersion(std::nullopt); });
  sheet_->open();
}
