#include "ui/HistoryPickerSheet.h"

#include "ui/AppFont.h"
#include "ui/DesignHistorySource.h"
#include "ui/DesignTokens.h"
#include "ui/HistoryPickerCell.h"
#include "ui/Icons.h"
#include "ui/KitSymbolButton.h"
#include "ui/ThemeManager.h"
#include "ui/ThumbnailCache.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

const QStringList& historyMediaEndings() {
  static const QStringList endings = {QStringLiteral(".mp4"),  QStringLiteral(".mov"),
                                      QStringLiteral(".mp3"),  QStringLiteral(".m4a"),
                                      QStringLiteral(".wav"),  QStringLiteral(".aac"),
                                      QStringLiteral(".flac"), QStringLiteral(".ogg")};
  return endings;
}

// The faintest label colour, at `opacity` of its own.
QColor historySheetLabelColor(qreal opacity = 1) {
  QColor color = DesignTokens::quaternaryLabel(ThemeManager::shared().isDarkMode());
  color.setAlphaF(color.alphaF() * opacity);
  return color;
}


// The symbol and the text shown while there is no picture to pick.
class HistorySheetEmptyState : public QWidget {
 public:
  explicit HistorySheetEmptyState(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = appFont(13);
    const int textHeight = QFontMetrics(font).height();
    const qreal top = (height() - (36 + 12 + textHeight)) / 2.0;
    Icons::paint(painter, QStringLiteral("clock.arrow.circlepath"),
                 QRectF((width() - 36) / 2.0, top, 36, 36), historySheetLabelColor());
    painter.setFont(font);
    painter.setPen(ThemeManager::shared().currentTheme().textSecondary);
    painter.drawText(QRectF(0, top + 48, width(), textHeight), Qt::AlignCenter,
                     QStringLiteral("暂无历史图片"));
  }
};

}  // namespace

HistoryPickerSheet::HistoryPickerSheet(DesignHistorySource& service, SelectAction onSelect,
                                       ThumbnailCache& cache, QNetworkAccessManager& session,
                                       QWidget* parent)
    : KitSheet(QString(),
               {.width = sheetWidth,
                .height = sheetHeight,
                .padding = 0,
                .spacing = 0,
                .modality = Qt::ApplicationModal},
               parent),
      service_(service),
      onSelect_(std::move(onSelect)),
      cache_(cache),
      session_(session),
      divider_(new QFrame(this)),
      body_(new QStackedWidget(this)),
      emptyState_(new HistorySheetEmptyState(body_)),
      scrollArea_(new QScrollArea(body_)),
      grid_(new QWidget),
      gridLayout_(new QGridLayout(grid_)) {
  auto* header = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(header);
  headerLayout->setContentsMargins(20, 16, 20, 16);
  auto* title = new QLabel(QStringLiteral("从历史记录选图"), header);
  title->setFont(DesignTokens::sheetTitleFont());
  auto* close = KitSymbolButton::closeButton(
      22, 11, QStringLiteral("关闭"),
      [](KitSymbolButton::Look& look) {
        look.face = historySheetLabelColor(0.5);
        look.colour = ThemeManager::shared().currentTheme().textSecondary;
        look.lineWidth = 3;
      },
      header);
  connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
  headerLayout->addWidget(title, 0, Qt::AlignVCenter);
  headerLayout->addStretch();
  headerLayout->addWidget(close, 0, Qt::AlignVCenter);

  divider_->setFrameShape(QFrame::HLine);
  divider_->setFrameShadow(QFrame::Plain);

  gridLayout_->setContentsMargins(gridPadding, gridPadding, gridPadding, gridPadding);
  gridLayout_->setSpacing(gridSpacing);
  gridLayout_->setAlignment(Qt::AlignTop);
  scrollArea_->setFrameShape(QFrame::NoFrame);
  scrollArea_->setWidgetResizable(true);
  scrollArea_->viewport()->setBackgroundRole(QPalette::Window);
  scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrollArea_->setWidget(grid_);
  body_->addWidget(emptyState_);
  body_->addWidget(scrollArea_);

  QVBoxLayout* layout = column();
  layout->addWidget(header);
  layout->addWidget(divider_);
  layout->addWidget(body_, 1);

  connect(&service_, &DesignHistorySource::historyItemsChanged, this, &HistoryPickerSheet::rebuild);
  connect(&ThemeManager::shared(), &ThemeManager::themeChanged, this,
          &HistoryPickerSheet::applyTheme);
  applyTheme();
  rebuild();
}

QList<DesignHistoryItem> HistoryPickerSheet::imageItems(const QList<DesignHistoryItem>& history) {
  QList<DesignHistoryItem> images;
  for (const DesignHistoryItem& item : history) {
    const QString address = item.outputUrl.toLower();
    const bool isMedia =
        std::any_of(historyMediaEndings().begin(), historyMediaEndings().end(),
                    [&](const QString& ending) { return address.endsWith(ending); });
    if (!isMedia) images.append(item);
  }
  return images;
}

int HistoryPickerSheet::columnCount(int width) {
  const int available = width - 2 * gridPadding;
  return std::max(1, (available + gridSpacing) / (minimumColumnWidth + gridSpacing));
}

bool HistoryPickerSheet::isShowingEmptyState() const {
  return body_->currentWidget() == emptyState_;
}

void HistoryPickerSheet::showEvent(QShowEvent* event) {
  KitSheet::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  if (service_.historyItems().isEmpty()) service_.loadHistory();
}

void HistoryPickerSheet::resizeEvent(QResizeEvent* event) {
  KitSheet::resizeEvent(event);
  placeCells();
}

void HistoryPickerSheet::rebuild() {
  qDeleteAll(cells_);
  cells_.clear();
  placedColumns_ = 0;
  for (const DesignHistoryItem& item : imageItems(service_.historyItems())) {
    auto* cell = new HistoryPickerCell(item, cache_, session_, grid_);
    connect(cell, &QAbstractButton::clicked, this, [this, outputUrl = item.outputUrl] {
      if (onSelect_) onSelect_(outputUrl);
      accept();
    });
    cells_.append(cell);
  }
  body_->setCurrentWidget(cells_.isEmpty() ? emptyState_ : static_cast<QWidget*>(scrollArea_));
  placeCells();
}

void HistoryPickerSheet::placeCells() {
  // The sheet's width, not the viewport's: the viewport is laid out only after this runs.
  const int columns = columnCount(width());
  if (columns == placedColumns_) return;
  placedColumns_ = columns;
  for (HistoryPickerCell* cell : std::as_const(cells_)) gridLayout_->removeWidget(cell);
  for (int column = 0; column < gridLayout_->columnCount(); ++column)
    gridLayout_->setColumnStretch(column, 0);
  for (qsizetype i = 0; i < cells_.size(); ++i)
    gridLayout_->addWidget(cells_[i], static_cast<int>(i / columns), static_cast<int>(i % columns));
  for (int column = 0; column < columns; ++column) gridLayout_->setColumnStretch(column, 1);
}

void HistoryPickerSheet::applyTheme() {
  QPalette palette = this->palette();
  const Theme& theme = ThemeManager::shared().currentTheme();
  palette.setColor(QPalette::Window, theme.background);
  palette.setColor(QPalette::WindowText, theme.text);
  setPalette(palette);
  QPalette line = divider_->palette();
  line.setColor(QPalette::WindowText, theme.border);
  divider_->setPalette(line);
  update();
}
