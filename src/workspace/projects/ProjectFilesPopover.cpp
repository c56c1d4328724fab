#include "workspace/projects/ProjectFilesPopover.h"

#include "core/LivePointers.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitPlacement.h"
#include "ui/KitPopupFace.h"
#include "ui/KitText.h"
#include "ui/RoundedFill.h"
#include "ui/SemanticColors.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/projects/ProjectFileRow.h"
#include "workspace/projects/ProjectFilesStore.h"
#include "workspace/projects/ProjectViewEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {

// The file count after the title: its number on a rounded fill (the "fill" property).
class CountBadge : public QLabel {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QPainter painter(this);
    fillRoundedRect(painter, QRectF(rect()), 7, property("fill").value<QColor>());
    painter.end();
    QLabel::paintEvent(event);
  }
};

}  // namespace

ProjectFilesPopover::ProjectFilesPopover(ProjectViewEnvironment& env, ProjectFilesStore& store,
                                         QString folder, QColor brand, QColor accentSoft,
                                         std::function<void()> onSelect, QWidget* parent)
    : QFrame(parent, Qt::Popup),
      env_(env),
      store_(store),
      folder_(std::move(folder)),
      brand_(brand),
      accentSoft_(accentSoft),
      onSelect_(std::move(onSelect)) {
  setObjectName(QStringLiteral("ProjectFilesPopover"));
  setAttribute(Qt::WA_DeleteOnClose);
  setFixedWidth(380);
  auto* column = new QVBoxLayout(this);
  // The rows stay inside the face's border.
  column->setContentsMargins(1, 1, 1, 6);
  column->setSpacing(0);

  auto* header = kitRow(nullptr, {12, 12, 12, 8}, 6);
  title_ = new QLabel(QStringLiteral("项目文件"));
  QFont titleFont = appFont(11, QFont::DemiBold);
  titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  title_->setFont(titleFont);
  badge_ = new CountBadge;
  badge_->setContentsMargins(5, 1, 5, 1);
  badge_->setFont(appFont(10, QFont::DemiBold));
  understood_ = new QLabel;
  understood_->setFont(appFont(10));
  rescan_ = new QToolButton;
  rescan_->setAutoRaise(true);
  rescan_->setToolTip(QStringLiteral("重新扫描项目文件"));
  rescan_->setCursor(Qt::PointingHandCursor);
  connect(rescan_, &QToolButton::clicked, this, &ProjectFilesPopover::rescan);
  header->addWidget(title_);
  header->addWidget(badge_);
  header->addWidget(understood_);
  header->addStretch(1);
  header->addWidget(rescan_);
  column->addLayout(header);

  auto* divider = new QFrame;
  divider->setObjectName(QStringLiteral("divider"));
  divider->setFixedHeight(1);
  divider->setAutoFillBackground(true);
  column->addWidget(divider);

  loading_ = new QWidget;
  auto* loadingRow = kitRow(loading_, {12, 12, 12, 12}, 8);
  auto* spinner = new SpinnerView(13, env_.theme.currentTheme().secondaryLabel);
  spinner->setObjectName(QStringLiteral("spinner"));
  auto* loadingText = new QLabel(QStringLiteral("正在读取项目文件…"));
  loadingText->setFont(appFont(11));
  loadingText->setObjectName(QStringLiteral("loadingText"));
  loadingRow->addWidget(spinner);
  loadingRow->addWidget(loadingText);
  loadingRow->addStretch(1);
  column->addWidget(loading_);

  empty_ = new QLabel(
      QStringLiteral("这个文件夹里还没有文件。把文件放进去，Pelko下次开口就知道它们在。"));
  empty_->setFont(appFont(11));
  empty_->setWordWrap(true);
  empty_->setContentsMargins(12, 12, 12, 12);
  column->addWidget(empty_);

  scroll_ = kitScrollArea(nullptr);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  list_ = new QWidget;
  listLayout_ = kitColumn(list_, {0, 4, 0, 4}, 0);
  scroll_->setWidget(list_);
  scroll_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  column->addWidget(scroll_);

  truncatedNote_ = new QLabel;
  truncatedNote_->setFont(appFont(10));
  truncatedNote_->setContentsMargins(12, 6, 12, 0);
  column->addWidget(truncatedNote_);

  connect(&store_, &ProjectFilesStore::changed, this, &ProjectFilesPopover::rebuild);
  connect(&env_.theme, &ThemeManager::themeChanged, this, [this] {
    applyTheme();
    update();
  });
  applyTheme();
  rebuild();
}

void ProjectFilesPopover::applyTheme() {
  const bool dark = env_.theme.isDarkMode();
  const QColor secondary = env_.theme.currentTheme().secondaryLabel;
  QColor muted = SemanticColors::forDarkMode(dark).textSecondary;
  muted.setAlphaF(0.8);
  kitSetTextColour(title_, muted);
  kitSetTextColour(badge_, brand_);
  badge_->setProperty("fill", accentSoft_);
  badge_->update();
  QColor understood = secondary;
  understood.setAlphaF(secondary.alphaF() * 0.75);
  kitSetTextColour(understood_, understood);
  rescan_->setIcon(Icons::icon(QStringLiteral("arrow.clockwise"), secondary, 12));
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, env_.theme.currentTheme().surfaceBackground);
  setPalette(palette);
  auto* divider = findChild<QFrame*>(QStringLiteral("divider"));
  QPalette line = divider->palette();
  line.setColor(QPalette::Window, withAlphaScaled(secondary, 0.25));
  divider->setPalette(line);
  kitSetTextColour(findChild<QLabel*>(QStringLiteral("loadingText")), secondary);
  QColor emptyColor = secondary;
  emptyColor.setAlphaF(secondary.alphaF() * 0.85);
  kitSetTextColour(empty_, emptyColor);
  QColor note = secondary;
  note.setAlphaF(secondary.alphaF() * 0.7);
  kitSetTextColour(truncatedNote_, note);
}

void ProjectFilesPopover::rebuild() {
  const bool loading = store_.isLoading();
  const bool hasItems = !store_.items().isEmpty();
  badge_->setVisible(!loading && store_.total() >= 1);
  badge_->setText(QString::number(store_.total()));
  const qsizetype understood = store_.summarizedCount();
  understood_->setVisible(understood >= 1);
  understood_->setText(QStringLiteral("已读懂 ") + QString::number(understood));
  loading_->setVisible(loading && !hasItems);
  empty_->setVisible(!loading && !hasItems);
  scroll_->setVisible(hasItems);
  truncatedNote_->setVisible(hasItems && store_.truncated());
  truncatedNote_->setText(QStringLiteral("文件较多，只列出最近修改的 ") + QString::number(400) +
                          QStringLiteral(" 个（共 ") + QString::number(store_.total()) +
                          QStringLiteral(" 个）"));

  // Rows of files that stay keep their place and hover state.
  QList<QPointer<ProjectFileRow>> kept;
  QHash<QString, ProjectFileRow*> old;
  for (const QPointer<ProjectFileRow>& row : std::as_const(rows_))
    if (row) old.insert(row->item().rel, row);
  for (const ProjectFileItem& item : store_.items()) {
    ProjectFileRow* row = old.take(item.rel);
    if (row && !(row->item() == item)) {
      delete row;
      row = nullptr;
    }
    if (!row) row = new ProjectFileRow(env_, item, brand_, onSelect_, list_);
    kept.append(row);
  }
  // The box is refilled in list order; rows that left are no longer in it when they go.
  while (QLayoutItem* item = listLayout_->takeAt(0)) delete item;
  for (const QPointer<ProjectFileRow>& row : std::as_const(kept)) listLayout_->addWidget(row);
  qDeleteAll(old);
  rows_ = kept;
  int height = 8;
  for (const QPointer<ProjectFileRow>& row : std::as_const(rows_))
    height += row->sizeHint().height();
  scroll_->setFixedHeight(std::min(height, listMaxHeight));
  adjustSize();
}

void ProjectFilesPopover::popUp(QWidget* anchor) {
  adjustSize();
  // Centred under the anchor, then moved as the kit's pop-ups are so that it stays inside the
  // anchor's window and its screen: a chip at the window's edge would push it past either.
  const QRect anchorRect(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
  const QRect centred(anchorRect.center().x() - width() / 2, anchorRect.top(), width(),
                      anchorRect.height());
  QRect bounds = anchor->window()->geometry();
  if (const QScreen* screen = anchor->screen())
    bounds = bounds.intersected(screen->availableGeometry());
  move(KitPlacement::place(centred, size(), bounds).topLeft);
  show();
}

void ProjectFilesPopover::rescan() {
  store_.load(folder_, true);
}

QList<ProjectFileRow*> ProjectFilesPopover::rows() const {
  return livePointers(rows_);
}

QString ProjectFilesPopover::headerText() const {
  QStringList parts{title_->text()};
  if (badge_->isVisibleTo(this)) parts.append(badge_->text());
  if (understood_->isVisibleTo(this)) parts.append(understood_->text());
  return parts.join(QLatin1Char(' '));
}

QString ProjectFilesPopover::bodyText() const {
  if (empty_->isVisibleTo(this)) return empty_->text();
  if (truncatedNote_->isVisibleTo(this)) return truncatedNote_->text();
  return QString();
}

bool ProjectFilesPopover::showsSpinner() const {
  return loading_->isVisibleTo(this);
}
bool ProjectFilesPopover::showsBadge() const {
  return badge_->isVisibleTo(this);
}

void ProjectFilesPopover::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  KitPopupFace::paint(painter, rect(), env_.theme.isDarkMode() ? Theme::dark() : Theme::light());
}

void ProjectFilesPopover::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  setMask(KitPopupFace::mask(rect()));
}
