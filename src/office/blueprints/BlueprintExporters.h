#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <functional>

class QPDF;
class QPDFPageObjectHelper;
class QWebEngineView;

// Loads each blueprint page in turn into an off-screen 1280×720 view on the blueprint profile,
// waits 0.4 s after the page finished loading and captures it. A page that fails to load, or
// has not loaded by the deadline, or whose capture fails, is left out; the export always ends,
// with one call of `finished`. The view is made here and removed at the end. Main thread.
class BlueprintPageExporter : public QObject {
  Q_OBJECT

 public:
  static constexpr int pageWidth = 1280;
  static constexpr int pageHeight = 720;
  static constexpr std::chrono::milliseconds settleDelay{400};
  static constexpr std::chrono::seconds loadDeadline{20};

  explicit BlueprintPageExporter(QStringList pages, QObject* parent = nullptr);
  ~BlueprintPageExporter() override;

  void setLoadDeadline(std::chrono::milliseconds deadline) { deadline_.setInterval(deadline); }
  void start();

 Q_SIGNALS:
  void finished();

 protected:
  // Captures the loaded page; calls `done` on the main thread, with or without a result.
  virtual void capture(QWebEngineView& view, std::function<void()> done) = 0;
  // After the last page.
  virtual void end() = 0;

 private:
  void step();
  void makeView();
  void pageLoaded(bool ok);
  void advance();

  QStringList pages_;
  int currentIndex_ = 0;
  QWebEngineView* view_ = nullptr;
  QTimer deadline_;
  QUrl served_;
  bool waiting_ = false;
};

// The pictures of the pages, in page order, failed pages missing.
class BlueprintPNGExporter : public BlueprintPageExporter {
  Q_OBJECT

 public:
  using BlueprintPageExporter::BlueprintPageExporter;
  const QList<QImage>& images() const { return images_; }

 protected:
  void capture(QWebEngineView& view, std::function<void()> done) override;
  void end() override;

 private:
  QList<QImage> images_;
};

// One PDF of the pages, each on a 1280×720-point sheet without margins, merged with qpdf and
// written as "Blueprint_<epoch>.pdf" into `folder`, a counter added when that name is taken.
class BlueprintPDFExporter : public BlueprintPageExporter {
  Q_OBJECT

 public:
  BlueprintPDFExporter(QStringList pages, QString folder, QObject* parent = nullptr);
  // The written file, empty when the export failed.
  const QString& writtenPath() const { return writtenPath_; }

  // Merges one-page PDF documents in order; documents that do not open are skipped. Empty
  // when nothing could be merged or written.
  static bool merge(const QList<QByteArray>& documents, const QString& path);
  // Scales a printed page's content to fill a 1280 × 720-point sheet.
  static void fitToSheet(QPDF& pdf, QPDFPageObjectHelper& page);

 protected:
  void capture(QWebEngineView& view, std::function<void()> done) override;
  void end() override;

 private:
  QString folder_;
  QList<QByteArray> pdfDataList_;
  QString writtenPath_;
};

namespace BlueprintExportFiles {
// "<folder>/<stem><suffix>", or with "-2", "-3"… before the suffix when that name is taken, so
// an export never replaces an earlier one.
QString freshName(const QString& folder, const QString& stem, const QString& suffix);
}  // namespace BlueprintExportFiles
