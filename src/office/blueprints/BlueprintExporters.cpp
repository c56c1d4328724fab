#include "office/blueprints/BlueprintExporters.h"

#include "core/Background.h"
#include "core/Guarded.h"
#include "office/blueprints/BlueprintWebPages.h"

#include <QDateTime>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace BlueprintExportFiles {

QString freshName(const QString& folder, const QString& stem, const QString& suffix) {
  QString path = folder + u'/' + stem + suffix;
  for (int n = 2; QFileInfo::exists(path); ++n)
    path = folder + u'/' + stem + u'-' + QString::number(n) + suffix;
  return path;
}

}  // namespace BlueprintExportFiles

BlueprintPageExporter::BlueprintPageExporter(QStringList pages, QObject* parent)
    : QObject(parent), pages_(std::move(pages)) {
  deadline_.setSingleShot(true);
  deadline_.setInterval(loadDeadline);
  connect(&deadline_, &QTimer::timeout, this, [this] { pageLoaded(false); });
}

BlueprintPageExporter::~BlueprintPageExporter() {
  if (!served_.isEmpty()) BlueprintWebPages::withdraw(served_);
  delete view_;
}

void BlueprintPageExporter::start() {
  makeView();
  step();
}

void BlueprintPageExporter::makeView() {
  delete std::exchange(view_, new QWebEngineView);
  view_->setPage(new QWebEnginePage(BlueprintWebPages::profile(), view_));
  // Rendered but never shown to the user: placed outside every screen.
  view_->setAttribute(Qt::WA_DontShowOnScreen);
  view_->resize(pageWidth, pageHeight);
  view_->show();
  // Only the load of the page asked for counts: the view's own first blank page does not.
  connect(view_->page(), &QWebEnginePage::loadingChanged, this,
          [this](const QWebEngineLoadingInfo& info) {
            if (info.url() != served_ || info.status() == QWebEngineLoadingInfo::LoadStartedStatus)
              return;
            pageLoaded(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
          });
}

void BlueprintPageExporter::step() {
  if (!served_.isEmpty()) BlueprintWebPages::withdraw(std::exchange(served_, QUrl()));
  if (currentIndex_ >= pages_.size() || !view_) {
    delete std::exchange(view_, nullptr);
    end();
    // The owner may delete the exporter from here on.
    postToMain(this, [this] { Q_EMIT finished(); });
    return;
  }
  served_ = BlueprintWebPages::publish(pages_.at(currentIndex_));
  waiting_ = true;
  deadline_.start();
  view_->load(served_);
}

void BlueprintPageExporter::pageLoaded(bool ok) {
  if (!waiting_) return;
  waiting_ = false;
  deadline_.stop();
  if (!ok) {
    // A page that still waits for a resource can keep the next load in the same view from
    // finishing: the next page gets a view of its own.
    makeView();
    advance();
    return;
  }
  QTimer::singleShot(settleDelay, this,
                     [this] { capture(*view_, guarded(this, [this] { advance(); })); });
}

void BlueprintPageExporter::advance() {
  ++currentIndex_;
  step();
}

void BlueprintPNGExporter::capture(QWebEngineView& view, std::function<void()> done) {
  const QImage image = view.grab().toImage();
  if (!image.isNull()) images_.append(image);
  done();
}

void BlueprintPNGExporter::end() {}

BlueprintPDFExporter::BlueprintPDFExporter(QStringList pages, QString folder, QObject* parent)
    : BlueprintPageExporter(std::move(pages), parent), folder_(std::move(folder)) {}

void BlueprintPDFExporter::capture(QWebEngineView& view, std::function<void()> done) {
  // Chromium prints 96 CSS pixels to the inch: the 1280 × 720 canvas fills a 960 × 540-point
  // sheet, which the merge scales to 1280 × 720 points.
  const QPageLayout layout(QPageSize(QSizeF(pageWidth * 0.75, pageHeight * 0.75), QPageSize::Point),
                           QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  view.page()->printToPdf(
      [self = QPointer(this), done](const QByteArray& data) {
        // The capture answers `done` whether or not the exporter is still there.
        if (self && !data.isEmpty()) self->pdfDataList_.append(data);
        done();
      },
      layout);
}

void BlueprintPDFExporter::end() {
  if (pdfDataList_.isEmpty() || folder_.isEmpty()) return;
  const QString path = BlueprintExportFiles::freshName(
      folder_, QStringLiteral("Blueprint_") + QString::number(QDateTime::currentSecsSinceEpoch()),
      QStringLiteral(".pdf"));
  if (merge(pdfDataList_, path)) writtenPath_ = path;
}

void BlueprintPDFExporter::fitToSheet(QPDF& pdf, QPDFPageObjectHelper& page) {
  const QPDFObjectHandle::Rectangle box = page.getMediaBox().getArrayAsRectangle();
  const double width = box.urx - box.llx, height = box.ury - box.lly;
  if (width <= 0 || height <= 0) return;
  const double sx = pageWidth / width, sy = pageHeight / height;
  if (std::abs(sx - 1) < 1e-3 && std::abs(sy - 1) < 1e-3) return;
  const std::string scale = "q " + std::to_string(sx) + " 0 0 " + std::to_string(sy) + " " +
                            std::to_string(-box.llx * sx) + " " + std::to_string(-box.lly * sy) +
                            " cm\n";
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, scale), true);
  page.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n"), false);
  QPDFObjectHandle object = page.getObjectHandle();
  object.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                     QPDFObjectHandle::Rectangle(0, 0, pageWidth, pageHeight)));
  for (const char* key : {"/CropBox", "/BleedBox", "/TrimBox", "/ArtBox"}) object.removeKey(key);
}

bool BlueprintPDFExporter::merge(const QList<QByteArray>& documents, const QString& path) {
  try {
    QPDF merged;
    merged.emptyPDF();
    QPDFPageDocumentHelper target(merged);
    std::vector<std::unique_ptr<QPDF>> sources;
    int added = 0;
    for (const QByteArray& document : documents) {
      auto source = std::make_unique<QPDF>();
      try {
        source->processMemoryFile("page.pdf", document.constData(), size_t(document.size()));
      } catch (const std::exception&) {
        continue;  // a page that does not open is skipped
      }
      // Each page is one sheet: what a page draws past its 720-pixel canvas (a heading's margin
      // pushing the body down) would print as a sheet of its own, blank or nearly.
      std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*source).getAllPages();
      if (!pages.empty()) {
        fitToSheet(*source, pages.front());
        target.addPage(pages.front(), false);
        ++added;
      }
      sources.push_back(std::move(source));
    }
    if (added == 0) return false;
    QPDFWriter writer(merged, QFile::encodeName(path).constData());
    writer.write();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}
