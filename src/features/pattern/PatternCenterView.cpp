#include "features/pattern/PatternCenterView.h"

#include "features/pattern/PatternCenterViewModel.h"
#include "features/pattern/PatternDesignColumn.h"
#include "features/pattern/PatternExport.h"
#include "features/pattern/PatternFormColumn.h"
#include "features/pattern/PatternPreviewView.h"
#include "features/pattern/PatternViewKit.h"
#include "ui/CentreLoadState.h"
#include "ui/KitLayout.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPointer>

PatternCenterView::PatternCenterView(PatternService& service, const ConfigManager& config,
                                     ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      model_(new PatternCenterViewModel(service, config, this)),
      designs_(new PatternDesignColumn(*model_, theme, this)),
      form_(new PatternFormColumn(*model_, theme, this)),
      preview_(new PatternPreviewView(theme, this)) {
  setObjectName(QStringLiteral("PatternCenterView"));
  auto* row = kitRow(this, {}, 0);
  row->addWidget(designs_);
  row->addWidget(PatternViewKit::divider(Qt::Vertical, this));
  row->addWidget(form_);
  row->addWidget(PatternViewKit::divider(Qt::Vertical, this));
  preview_->setMinimumWidth(minimumPreviewWidth);
  preview_->setAutoFillBackground(true);
  row->addWidget(preview_, 1);

  connect(model_, &PatternCenterViewModel::svgChanged, this, [this] {
    const std::optional<QString>& svg = model_->svg();
    if (!svg) {
      shownSvg_.reset();
      preview_->showEmpty();
      return;
    }
    if (svg != shownSvg_) preview_->loadSVG(*svg);
    shownSvg_ = svg;
  });
  connect(model_, &PatternCenterViewModel::paginationChanged, this,
          [this] { preview_->setPagination(model_->pagination()); });
  // A shown pattern is drawn again for the new paper; a running draft keeps its own.
  connect(model_, &PatternCenterViewModel::paginateChanged, this, [this] {
    if (model_->svg() && !model_->isDrafting()) model_->draft();
  });
  connect(form_, &PatternFormColumn::exportRequested, this, [this] {
    if (model_->svg()) exportSVG(*model_->svg());
  });
  applyTheme();
  connect(&theme_, &ThemeManager::themeChanged, this, &PatternCenterView::applyTheme);
  followCentreLoadState(
      *this, model_,
      [this, model = model_] {
        if (!started_ || model->isLoadingDesigns()) return CentreLoadState::loading;
        if (!model->designs().isEmpty()) return CentreLoadState::loaded;
        return model->errorText() ? CentreLoadState::failed : CentreLoadState::empty;
      },
      &PatternCenterViewModel::designsChanged, &PatternCenterViewModel::isLoadingDesignsChanged,
      &PatternCenterViewModel::errorTextChanged);
}

void PatternCenterView::applyTheme() {
  // The preview lies on the text background, which the pattern's own transparency shows.
  QPalette palette = preview_->palette();
  palette.setColor(QPalette::Window, theme_.currentTheme().surfaceBackground);
  preview_->setPalette(palette);
}

void PatternCenterView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (started_) return;
  started_ = true;
  model_->loadDesigns([model = QPointer(model_)] {
    if (model) model->loadProfiles();
  });
}

void PatternCenterView::reload() {
  model_->reload();
}

void PatternCenterView::exportSVG(const QString& svg) {
  const std::optional<PatternDesignInfo>& design = model_->selectedDesign();
  auto* dialog = new QFileDialog(this);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilter(QStringLiteral("SVG (*.svg)"));
  dialog->setDefaultSuffix(QStringLiteral("svg"));
  dialog->setDirectory(QDir::homePath());
  dialog->selectFile(PatternExport::proposedFileName(design ? std::optional<QString>(design->name)
                                                            : std::nullopt));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The text of the pattern shown when the button was pressed, whatever is drawn meanwhile.
  connect(dialog, &QFileDialog::fileSelected, this, [svg](const QString& path) {
    if (!path.isEmpty()) PatternExport::writeSvg(path, svg);
  });
  dialog->open();
}
