#pragma once

#include <QWidget>

class ConfigManager;
class PatternCenterViewModel;
class PatternDesignColumn;
class PatternFormColumn;
class PatternPreviewView;
class PatternService;
class ThemeManager;

// The garment pattern page, a full-page centre of the main window: the design column, the form
// column and the preview, side by side. It makes its own view model and preview, loads the
// designs and then the profiles when first shown, hands every new pattern to the preview and
// draws a shown pattern again when the paper changes. Leaving the page discards all of it.
class PatternCenterView : public QWidget {
  Q_OBJECT

 public:
  // What the preview keeps where the page is at its narrowest beside the two columns.
  static constexpr int minimumPreviewWidth = 170;

  PatternCenterView(PatternService& service, const ConfigManager& config, ThemeManager& theme,
                    QWidget* parent = nullptr);

  // Empties the page and loads the designs and profiles again (another tenant's).
  void reload();
  // Offers to save `svg` as a file named after the selected design.
  void exportSVG(const QString& svg);

  PatternCenterViewModel& viewModel() const { return *model_; }
  PatternDesignColumn* designColumn() const { return designs_; }
  PatternFormColumn* formColumn() const { return form_; }
  PatternPreviewView* preview() const { return preview_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void applyTheme();

  ThemeManager& theme_;
  PatternCenterViewModel* model_;
  PatternDesignColumn* designs_;
  PatternFormColumn* form_;
  PatternPreviewView* preview_;
  bool started_ = false;
  // The SVG text the preview shows, so that an equal reply keeps the user's zoom.
  std::optional<QString> shownSvg_;
};
