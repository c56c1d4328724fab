#include "features/preview/CSVGridView.h"

#include "features/preview/CSVGrid.h"
#include "features/preview/PreviewViewKit.h"
#include "ui/AppFont.h"
#include "ui/KitLayout.h"
#include "ui/SemanticColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QFontMetrics>

#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int kNumberWidth = 34;
constexpr int kRowHeight = 26;
constexpr int kMinCell = 84;
constexpr int kMaxCell = 260;
constexpr int kPadX = 8;
constexpr int kTableMargin = 4;

// The table drawn in one pass: cell widths are measured once per text, not laid out as widgets,
// so 501 rows stay quick.
class CSVTable : public QWidget {
 public:
  CSVTable(const QList<QStringList>& rows, ThemeManager& theme, QWidget* parent)
      : QWidget(parent), rows_(rows), theme_(theme) {
    setObjectName(QStringLiteral("CSVTable"));
    measure();
  }

  void measure() {
    const QFontMetrics header(appFont(11, QFont::Bold));
    const QFontMetrics body(appFont(11));
    widths_.clear();
    int widest = 0;
    for (int row = 0; row < rows_.size(); ++row) {
      const QFontMetrics& metrics = row == 0 ? header : body;
      QList<int> cells;
      int width = kNumberWidth + 6;
      for (const QString& field : rows_[row]) {
        const int cell =
            std::clamp(metrics.horizontalAdvance(field) + 2 * kPadX, kMinCell, kMaxCell);
        cells << cell;
        width += cell;
      }
      widest = std::max(widest, width);
      widths_ << cells;
    }
    setFixedSize(widest, int(rows_.size()) * kRowHeight + 2 * kTableMargin);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    const Theme& theme = theme_.currentTheme();
    // The panel's own surface: the scroll area's style would otherwise fill the grid's room.
    painter.fillRect(event->rect(), theme.surfaceBackground);
    const QColor label = theme.label;
    const QColor secondary = SemanticColors::forDarkMode(theme_.isDarkMode()).textSecondary;
    const QFont headerFont = appFont(11, QFont::Bold);
    const QFont bodyFont = appFont(11);
    QFont numberFont = appFixedWidthFont(10);
    const int first = std::max(0, (event->rect().top() - kTableMargin) / kRowHeight);
    const int last =
        std::min(int(rows_.size()) - 1, (event->rect().bottom() - kTableMargin) / kRowHeight);
    for (int row = first; row <= last; ++row) {
      const int top = kTableMargin + row * kRowHeight;
      const QRect line(0, top, width(), kRowHeight);
      if (row == 0) painter.fillRect(line, withOpacity(label, 0.05));
      painter.fillRect(QRect(0, top + kRowHeight - 1, width(), 1), withOpacity(label, 0.05));
      if (row > 0) {
        painter.setFont(numberFont);
        painter.setPen(withOpacity(theme.secondaryLabel, 0.6));
        painter.drawText(QRect(0, top, kNumberWidth, kRowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(row));
      }
      painter.setFont(row == 0 ? headerFont : bodyFont);
      const QFontMetrics metrics(painter.font());
      int x = kNumberWidth + 6;
      const QStringList& fields = rows_[row];
      // Only the cells in the exposed strip are measured and drawn: a one-line file of a
      // megabyte has thousands of them, of which a paint shows a few.
      const int exposedLeft = event->rect().left();
      const int exposedRight = event->rect().right();
      for (int column = 0; column < fields.size() && x <= exposedRight; ++column) {
        const int cell = widths_[row][column];
        if (x + cell < exposedLeft) {
          x += cell;
          continue;
        }
        painter.setPen(row == 0 ? label : secondary);
        const QRect text(x + kPadX, top, cell - 2 * kPadX, kRowHeight);
        // No glyph is narrower than a pixel, so a cell never shows more characters than it is
        // wide: eliding a longer field's head gives the same text.
        const QString& field = fields[column];
        const QString shown =
            field.size() > text.width() + 1 ? field.left(text.width() + 1) : field;
        painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(shown, Qt::ElideRight, text.width()));
        painter.fillRect(QRect(x + cell - 1, top, 1, kRowHeight), withOpacity(label, 0.06));
        x += cell;
      }
    }
  }

 private:
  const QList<QStringList>& rows_;
  ThemeManager& theme_;
  QList<QList<int>> widths_;
};

}  // namespace

CSVGridView::CSVGridView(ThemeManager& theme, QWidget* parent)
    : QWidget(parent),
      theme_(theme),
      scroll_(new QScrollArea(this)),
      table_(nullptr),
      empty_(new QLabel(QStringLiteral("空表"), this)),
      notice_(new QLabel(this)) {
  setObjectName(QStringLiteral("CSVGridView"));
  auto* column = kitColumn(this, {}, 0);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  scroll_->setWidgetResizable(false);
  scroll_->viewport()->setAutoFillBackground(false);
  PreviewViewKit::clearBackground(scroll_);
  empty_->setAlignment(Qt::AlignCenter);
  empty_->setFont(appFont(11));
  notice_->setFont(appFont(10));
  notice_->setContentsMargins(12, 6, 12, 6);
  notice_->setTextFormat(Qt::PlainText);
  column->addWidget(scroll_, 1);
  column->addWidget(empty_, 1);
  column->addWidget(notice_);
  connect(&theme_, &ThemeManager::themeChanged, this, &CSVGridView::applyTheme);
  applyTheme();
  setRaw({});
}

void CSVGridView::setRaw(const QString& raw) {
  rows_ = CSVGrid::parseRows(raw);
  total_ = CSVGrid::countRows(raw);
  table_ = new CSVTable(rows_, theme_, nullptr);
  scroll_->setWidget(table_);
  // The scroll area fills the widget it holds; the grid draws on the panel's own surface.
  table_->setAutoFillBackground(false);
  scroll_->setVisible(!rows_.isEmpty());
  empty_->setVisible(rows_.isEmpty());
  notice_->setText(notice());
  notice_->setVisible(!notice_->text().isEmpty());
}

QString CSVGridView::notice() const {
  if (total_ <= CSVGrid::renderedLineLimit) return {};
  return QStringLiteral("共 %1 行，只渲染前 %2 行").arg(total_).arg(CSVGrid::shownDataRows);
}

void CSVGridView::applyTheme() {
  const Theme& theme = theme_.currentTheme();
  kitSetTextColour(empty_, theme.secondaryLabel);
  kitSetTextColour(notice_, withOpacity(theme.secondaryLabel, 0.7));
  if (table_) table_->update();
}
