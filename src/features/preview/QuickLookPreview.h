#pragma once

#include "features/preview/QuickLookRefresh.h"

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CSVGridView;
class FilePreviewLoader;
class KitButton;
class QLabel;
class QPdfDocument;
class QPdfView;
class QStackedLayout;
class SourceTextView;
class ThemeManager;

// A file shown the way the desktop's quick look would: an image fitted to the view, a PDF's
// pages, a text kind as text or a grid, anything else as a card with the file's icon, name and
// size and a button that opens it in its default application. Showing the same file again
// reloads it only when its size or modification time changed, or when it left its folder.
// Files are opened through the folder gate (PreviewFileAccess) and images are decoded and PDFs
// read on the ui pool, so a pipe or a huge picture never holds the main thread.
class QuickLookPreview : public QWidget {
  Q_OBJECT

 public:
  enum class Shown { none, image, pdf, text, grid, card };

  QuickLookPreview(ThemeManager& theme, QWidget* parent = nullptr);
  ~QuickLookPreview() override;

  // Shows `path` ("~" expanded by the caller); the same path refreshes when the file changed.
  void setPath(const QString& path);
  // Looks at the file again: reloads it once when its stamp changed while the view is shown.
  void refresh();
  // The folder the shown file must stay in, asked at every load (none: no folder).
  void setFolderSource(std::function<std::optional<QString>()> folder);
  // Whether the file card offers "用系统程序打开" (on by default); files that must stay in the
  // app, such as downloads shown only here, leave it off.
  void setOpensWithSystem(bool opens);

  const QString& path() const { return path_; }
  Shown shown() const { return shown_; }
  // An image or PDF is being read in the background; `shown()` tells what it became after.
  bool isLoading() const { return isLoading_; }
  bool opensWithSystem() const;
  const QImage& image() const { return image_; }
  int pdfPageCount() const;
  QString cardText() const;

 Q_SIGNALS:
  void openRequested(const QString& path);
  // A background read of an image or PDF was applied.
  void itemLoaded();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Item;
  static Item readItem(const QString& path, const std::optional<QString>& folder, int generation);
  void loadItem(const QString& logLine);
  void applyItem(Item item);
  void showCard(const QString& sizeText);
  void showText();
  std::optional<QString> folder() const;
  void applyTheme();

  ThemeManager& theme_;
  QString path_;
  std::optional<QuickLookRefresh::FileStamp> stamp_;
  Shown shown_ = Shown::none;
  bool isLoading_ = false;
  int generation_ = 0;
  QString pendingLog_;
  std::function<std::optional<QString>()> folder_;
  QImage image_;
  QStackedLayout* stack_;
  QWidget* imageView_;
  // Parsed on the pool, shown until the next item.
  std::shared_ptr<QPdfDocument> pdf_;
  QPdfView* pdfView_;
  SourceTextView* textView_;
  CSVGridView* gridView_;
  FilePreviewLoader* loader_;
  QWidget* card_;
  QLabel* cardIcon_;
  QLabel* cardName_;
  QLabel* cardSize_;
  KitButton* openButton_ = nullptr;
};
