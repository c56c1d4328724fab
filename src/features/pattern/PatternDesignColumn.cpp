#include "features/pattern/PatternDesignColumn.h"

#include "features/pattern/PatternCenterViewModel.h"
#include "features/pattern/PatternViewKit.h"
#include "ui/AppFont.h"
#include "ui/HoverFade.h"
#include "ui/KitLayout.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// A heading's accent bar, 3 × 13 with rounded ends.
class DesignAccentBar : public QWidget {
 public:
  DesignAccentBar(ThemeManager& theme, QWidget* parent) : QWidget(parent), theme_(theme) {
    setFixedSize(3, 13);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bar;
    bar.addRoundedRect(QRectF(rect()), 1.5, 1.5);
    painter.fillPath(bar, theme_.currentTheme().accent);
  }

 private:
  ThemeManager& theme_;
};

// The count after a heading, on a faint capsule of the secondary colour.
class DesignCountBadge : public QLabel {
 public:
  DesignCountBadge(int count, ThemeManager& theme, QWidget* parent)
      : QLabel(QString::number(count), parent), theme_(theme) {
    setFont(appFont(10, QFont::DemiBold));
    setContentsMargins(6, 1, 6, 1);
    kitSetTextColour(this, theme.currentTheme().textSecondary);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    painter.fillPath(capsule, withOpacity(theme_.currentTheme().textSecondary, 0.15));
    painter.end();
    QLabel::paintEvent(event);
  }

 private:
  ThemeManager& theme_;
};

// One design: its name and, when it has one, two lines of its description; the accent at 15 %
// behind the selected one. The whole rounded rectangle takes the click.
class DesignRow : public QAbstractButton {
 public:
  DesignRow(const PatternDesignInfo& design, ThemeManager& theme, QWidget* parent)
      : QAbstractButton(parent), theme_(theme), hover_(HoverFade::following(this, 0)) {
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(design.name);
    auto* column = kitColumn(this, {12, 8, 12, 8}, 2);
    name_ = kitLabel(design.name, appFont(13, QFont::Medium), {}, this);
    column->addWidget(name_);
    if (design.description) {
      description_ = kitLabel(*design.description, appFont(11), {}, this, true);
      description_->setMaximumHeight(description_->fontMetrics().lineSpacing() * 2);
      column->addWidget(description_);
    }
    for (QLabel* label : findChildren<QLabel*>())
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
    applyTheme();
  }
  void setSelectedRow(bool selected) {
    selected_ = selected;
    update();
  }
  bool isSelectedRow() const { return selected_; }
  void applyTheme() {
    const Theme& colours = theme_.currentTheme();
    kitSetTextColour(name_, colours.text);
    if (description_) kitSetTextColour(description_, colours.textSecondary);
    update();
  }
  QSize sizeHint() const override { return layout()->sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const Theme& colours = theme_.currentTheme();
    QColor fill = selected_ ? withOpacity(colours.accent, 0.15) : QColor(Qt::transparent);
    if (!selected_ && hover_->isHovering()) fill = colours.hoverFill;
    if (fill.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath face;
    face.addRoundedRect(QRectF(rect()), 12, 12);
    painter.fillPath(face, fill);
  }

 private:
  ThemeManager& theme_;
  HoverFade* hover_;
  QLabel* name_ = nullptr;
  QLabel* description_ = nullptr;
  bool selected_ = false;
};

}  // namespace

PatternDesignColumn::PatternDesignColumn(PatternCenterViewModel& model, ThemeManager& theme,
                                         QWidget* parent)
    : ChromeColumnBackground(Level::list, theme.isDarkMode(), parent),
      model_(model),
      theme_(theme) {
  setFixedWidth(width);
  auto* column = kitColumn(this, {0, 12, 0, 0}, 8);
  auto* title = kitLabel(QStringLiteral("款式"), appFont(15, QFont::DemiBold), {}, this);
  title->setContentsMargins(12, 0, 12, 0);
  title->setObjectName(QStringLiteral("title"));
  column->addWidget(title);
  spinner_ = new SpinnerView(16, theme.currentTheme().textSecondary, this);
  column->addWidget(spinner_, 0, Qt::AlignHCenter);
  scroll_ = new QScrollArea(this);
  QScrollArea* scroll = scroll_;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this,
          &PatternDesignColumn::updatePinnedHeader);
  list_ = new QWidget;
  list_->setAutoFillBackground(false);
  listLayout_ = kitColumn(list_, {0, 0, 0, 8}, 4);
  scroll->setWidget(list_);
  column->addWidget(scroll, 1);

  spinner_->setVisible(model_.isLoadingDesigns());
  connect(&model_, &PatternCenterViewModel::isLoadingDesignsChanged, this,
          [this] { spinner_->setVisible(model_.isLoadingDesigns()); });
  connect(&model_, &PatternCenterViewModel::designsChanged, this, &PatternDesignColumn::rebuild);
  connect(&model_, &PatternCenterViewModel::selectedDesignChanged, this,
          &PatternDesignColumn::markSelection);
  connect(&theme_, &ThemeManager::themeChanged, this, &PatternDesignColumn::applyTheme);
  rebuild();
}

QWidget* PatternDesignColumn::makeHeader(const QString& heading, int count, QWidget* parent) {
  auto* header = new QWidget(parent);
  header->setObjectName(QStringLiteral("sectionHeader"));
  header->setProperty("heading", heading);
  header->setProperty("count", count);
  auto* row = kitRow(header, {12, 4, 12, 4}, 4);
  row->addWidget(new DesignAccentBar(theme_, header));
  auto* title = kitLabel(heading, appFont(12, QFont::Bold), {}, header);
  kitSetTextColour(title, theme_.currentTheme().text);
  row->addWidget(title);
  row->addStretch();
  row->addWidget(new DesignCountBadge(count, theme_, header));
  return header;
}

void PatternDesignColumn::updatePinnedHeader() {
  // The header of the section at the top stays pinned while its rows scroll under it.
  const int top = scroll_->verticalScrollBar()->value();
  QWidget* current = nullptr;
  for (QWidget* header : headers_)
    if (header->y() < top) current = header;
  if (!current) {
    if (pinned_) pinned_->hide();
    return;
  }
  const QString heading = current->property("heading").toString();
  if (!pinned_ || pinned_->property("heading").toString() != heading) {
    delete pinned_;
    pinned_ = makeHeader(heading, current->property("count").toInt(), scroll_->viewport());
    pinned_->setAutoFillBackground(true);
    QPalette palette = pinned_->palette();
    palette.setColor(QPalette::Window, ChromeColumnBackground::color(Level::list, isDark()));
    pinned_->setPalette(palette);
  }
  pinned_->setGeometry(0, 0, scroll_->viewport()->width(), current->height());
  pinned_->show();
  pinned_->raise();
}

QString PatternDesignColumn::pinnedHeading() const {
  return pinned_ && pinned_->isVisible() ? pinned_->property("heading").toString() : QString();
}

void PatternDesignColumn::rebuild() {
  rows_.clear();
  headers_.clear();
  delete pinned_;
  while (QLayoutItem* item = listLayout_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const auto& [heading, designs] : model_.groupedDesigns()) {
    QWidget* header = makeHeader(heading, int(designs.size()), list_);
    headers_.append(header);
    listLayout_->addWidget(header);
    for (const PatternDesignInfo& design : designs) {
      auto* button = new DesignRow(design, theme_, list_);
      connect(button, &QAbstractButton::clicked, this,
              [this, design] { model_.selectDesign(design); });
      auto* inset = new QWidget(list_);
      auto* insetRow = new QHBoxLayout(inset);
      insetRow->setContentsMargins(8, 0, 8, 0);
      insetRow->addWidget(button);
      listLayout_->addWidget(inset);
      button->setProperty("designId", design.id);
      rows_.append(button);
    }
  }
  listLayout_->addStretch();
  markSelection();
  list_->adjustSize();
  updatePinnedHeader();
}

void PatternDesignColumn::markSelection() {
  const std::optional<PatternDesignInfo>& selected = model_.selectedDesign();
  for (QAbstractButton* button : rows_)
    static_cast<DesignRow*>(button)->setSelectedRow(
        selected && selected->id == button->property("designId").toString());
}

void PatternDesignColumn::applyTheme() {
  setIsDark(theme_.isDarkMode());
  spinner_->setColor(theme_.currentTheme().textSecondary);
  rebuild();
}
