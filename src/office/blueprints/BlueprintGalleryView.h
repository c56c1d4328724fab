#pragma once

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BlueprintFullscreenView;
class BlueprintImageVersionSheet;
class BlueprintMiniWebView;
class BlueprintPDFExporter;
class BlueprintPNGExporter;
class BlueprintPageCard;
class BlueprintService;
class KitSymbolButton;
class QGridLayout;
class QLabel;
class QScrollArea;
class QStackedWidget;

// The pane of the current blueprint's pages: two or more as a two-column grid of live cards
// (with the full-size viewer), a single page fitted; the export bar with the image version,
// "下载 PNG" and "导出 PDF", and its result text that clears 3 s after the newest one.
class BlueprintGalleryView : public QWidget {
  Q_OBJECT

 public:
  using Schedule = std::function<void(std::chrono::milliseconds, QObject*, std::function<void()>)>;
  struct Environment {
    // The user's Downloads folder; empty when there is none.
    std::function<QString()> downloadsFolder;
    // A save panel for one picture; the chosen path or empty.
    std::function<QString(QWidget* parent, const QString& proposedName)> savePath;
    std::function<void(const QString& path)> reveal;
    // The event loop's timers when empty.
    Schedule schedule = {};
    // How long a page may take to load in an export.
    std::chrono::milliseconds loadDeadline = std::chrono::seconds(20);
  };
  static constexpr std::chrono::seconds messageLifetime{3};

  BlueprintGalleryView(BlueprintService& service, Environment environment,
                       QWidget* parent = nullptr);
  ~BlueprintGalleryView() override;

  // The bar's text: the newest export text, else the service's image version error.
  QString barMessage() const;
  bool isExportingPDF() const { return isExportingPDF_; }
  std::optional<int> fullscreenIndex() const { return fullscreenIndex_; }
  QList<BlueprintPageCard*> cards() const { return cards_; }
  BlueprintFullscreenView* viewer() const { return viewer_; }
  // The one page shown when there is only one; none otherwise.
  QWidget* singlePage() const;
  KitSymbolButton* imageButton() const { return imageButton_; }
  KitSymbolButton* pngButton() const { return pngButton_; }
  KitSymbolButton* pdfButton() const { return pdfButton_; }
  BlueprintImageVersionSheet* sheet() const;

  void exportPNG();
  void requestPDFExport();
  void openPage(std::optional<int> index);
  void showExportMessage(const QString& text);

 Q_SIGNALS:
  // The two halves of a PDF export: asked, and ended with its outcome.
  void pdfExportRequested();
  void pdfExportFinished(bool success);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  void restyle();
  void refreshBar();
  void updateLiveCards();
  void placeSingle();
  void placeViewer();
  void startPDFExport();
  void handlePDFResult(bool success);
  void handlePNGImages(const QList<QImage>& images);
  void syncSheet();

  BlueprintService& service_;
  Environment env_;
  std::optional<QString> exportMessage_;
  quint64 messageSerial_ = 0;
  bool isExportingPDF_ = false;
  std::unique_ptr<BlueprintPNGExporter> pngExporter_;
  std::unique_ptr<BlueprintPDFExporter> pdfExporter_;
  std::optional<int> fullscreenIndex_;

  QLabel* title_;
  QLabel* count_;
  QWidget* header_;
  QStackedWidget* body_;
  QWidget* empty_;
  QWidget* singleArea_;
  BlueprintMiniWebView* single_ = nullptr;
  QScrollArea* grid_;
  QWidget* gridContent_;
  QGridLayout* gridLayout_;
  QList<BlueprintPageCard*> cards_;
  BlueprintFullscreenView* viewer_ = nullptr;
  QWidget* bar_;
  KitSymbolButton* imageButton_;
  KitSymbolButton* pngButton_;
  KitSymbolButton* pdfButton_;
  QLabel* message_;
  QPointer<BlueprintImageVersionSheet> sheet_;
};
