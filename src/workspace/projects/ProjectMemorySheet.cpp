#include "workspace/projects/ProjectMemorySheet.h"

#include "core/AppLogger.h"
#include "core/Guarded.h"
#include "core/LivePointers.h"
#include "core/LoggedText.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/KitText.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "workspace/projects/CriteriaAutoExtract.h"
#include "workspace/projects/CriteriaNotices.h"
#include "workspace/projects/ProjectMemoryRow.h"
#include "workspace/projects/ProjectViewEnvironment.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>

namespace {

QToolButton* plainButton() {
  auto* button = new QToolButton;
  button->setAutoRaise(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// The add-rule row's rounded background.
class AddRuleRow : public QWidget {
 public:
  explicit AddRuleRow(ThemeManager& theme) : theme_(theme) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    QColor fill = theme_.currentTheme().secondaryLabel;
    fill.setAlphaF(0.06);
    painter.fillPath(path, fill);
  }

 private:
  ThemeManager& theme_;
};

}  // namespace

ProjectMemorySheet::ProjectMemorySheet(ProjectViewEnvironment& env, QString folder, QColor brand,
                                       QWidget* parent)
    : KitSheet(QStringLiteral("Pelko在这个项目里记住的"),
               {.width = 560, .height = 520, .padding = 0, .spacing = 0, .holdsWidth = false},
               parent),
      env_(env),
      folder_(std::move(folder)),
      brand_(brand) {
  setObjectName(QStringLiteral("ProjectMemorySheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  const QColor secondary = env_.theme.currentTheme().secondaryLabel;
  QPalette palette = this->palette();
  palette.setColor(QPalette::Base, env_.theme.currentTheme().background);
  palette.setColor(QPalette::Text, env_.theme.currentTheme().text);
  palette.setColor(QPalette::WindowText, env_.theme.currentTheme().text);
  setPalette(palette);

  QVBoxLayout* column = this->column();

  auto* header = kitRow(nullptr, {18, 13, 18, 13}, 8);
  auto* brain = new QLabel;
  brain->setPixmap(Icons::pixmap(QStringLiteral("brain"), brand_, 16, devicePixelRatioF()));
  auto* title = new QLabel(QStringLiteral("Pelko在这个项目里记住的"));
  title->setFont(appFont(15, QFont::DemiBold));
  rereadButton_ = plainButton();
  rereadButton_->setToolTip(
      QStringLiteral("重新读一遍这个文件夹的文档。平时不用点——文档有增改会自动重读。"));
  connect(rereadButton_, &QToolButton::clicked, this, &ProjectMemorySheet::reread);
  closeButton_ = plainButton();
  closeButton_->setIcon(Icons::icon(QStringLiteral("xmark"), secondary, 12));
  connect(closeButton_, &QToolButton::clicked, this, &QDialog::reject);
  header->addWidget(brain);
  header->addWidget(title);
  header->addStretch(1);
  header->addWidget(rereadButton_);
  header->addWidget(closeButton_);
  column->addLayout(header);
  auto divider = [&] {
    auto* line = new QFrame;
    line->setFixedHeight(1);
    line->setAutoFillBackground(true);
    QPalette p = line->palette();
    QColor c = secondary;
    c.setAlphaF(0.2);
    p.setColor(QPalette::Window, c);
    line->setPalette(p);
    return line;
  };
  column->addWidget(divider());

  auto* body = new QWidget;
  auto* bodyColumn = kitColumn(body, {}, 0);
  auto* addHolder = new QWidget;
  auto* addOuter = new QVBoxLayout(addHolder);
  addOuter->setContentsMargins(18, 12, 18, 0);
  auto* addRow = new AddRuleRow(env_.theme);
  auto* addLayout = kitRow(addRow, {12, 9, 12, 9}, 8);
  auto* plus = new QLabel;
  plus->setPixmap(Icons::pixmap(QStringLiteral("plus"), secondary, 11, devicePixelRatioF()));
  draft_ = new QLineEdit;
  draft_->setFrame(false);
  draft_->setFont(appFont(12));
  draft_->setPlaceholderText(QStringLiteral("添加一条你的规矩…（每个会话都会遵守）"));
  QPalette draftPalette = draft_->palette();
  draftPalette.setColor(QPalette::Base, Qt::transparent);
  draft_->setPalette(draftPalette);
  addButton_ = plainButton();
  addButton_->setText(QStringLiteral("添加"));
  addButton_->setFont(appFont(11, QFont::Medium));
  kitSetTextColour(addButton_, brand_);
  addButton_->hide();
  connect(draft_, &QLineEdit::textChanged, this, [this](const QString& text) {
    bool visible = false;
    for (const QChar c : text)
      if (c != u' ' && c != u'\t') visible = true;
    addButton_->setVisible(visible);
  });
  connect(draft_, &QLineEdit::returnPressed, this, &ProjectMemorySheet::addRule);
  connect(addButton_, &QToolButton::clicked, this, &ProjectMemorySheet::addRule);
  addLayout->addWidget(plus);
  addLayout->addWidget(draft_, 1);
  addLayout->addWidget(addButton_);
  addOuter->addWidget(addRow);
  bodyColumn->addWidget(addHolder);

  scroll_ = kitScrollArea(nullptr);
  auto* list = new QWidget;
  rowsLayout_ = kitColumn(list, {10, 8, 10, 12}, 2);
  rowsLayout_->addStretch(1);
  scroll_->setWidget(list);
  bodyColumn->addWidget(scroll_, 1);

  empty_ = new QWidget;
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->setSpacing(6);
  emptyColumn->addStretch(1);
  auto* tray = new QLabel;
  QColor trayColor = secondary;
  trayColor.setAlphaF(secondary.alphaF() * 0.5);
  tray->setPixmap(Icons::pixmap(Icons::fileName(QStringLiteral("tray")).isEmpty()
                                    ? QStringLiteral("archivebox")
                                    : QStringLiteral("tray"),
                                trayColor, 22, devicePixelRatioF()));
  auto* emptyTitle = new QLabel(QStringLiteral("还没记住什么"));
  emptyTitle->setFont(appFont(13));
  kitSetTextColour(emptyTitle, secondary);
  auto* emptyHint =
      new QLabel(QStringLiteral("在上面写一条你的规矩，或者把会议纪要放进这个文件夹——\nPelko会自己"
                                "读，提炼出你平时怎么做判断。"));
  emptyHint->setFont(appFont(11));
  emptyHint->setAlignment(Qt::AlignCenter);
  QColor hintColor = secondary;
  hintColor.setAlphaF(secondary.alphaF() * 0.8);
  kitSetTextColour(emptyHint, hintColor);
  emptyColumn->addWidget(tray, 0, Qt::AlignHCenter);
  emptyColumn->addWidget(emptyTitle, 0, Qt::AlignHCenter);
  emptyColumn->addWidget(emptyHint, 0, Qt::AlignHCenter);
  emptyColumn->addStretch(1);
  bodyColumn->addWidget(empty_, 1);
  column->addWidget(body, 1);
  column->addWidget(divider());

  auto* footer = kitRow(nullptr, {18, 10, 18, 10}, 6);
  footer_ = new QLabel;
  footer_->setFont(appFont(11));
  footer_->setWordWrap(true);
  detailButton_ = plainButton();
  detailButton_->setFont(appFont(11));
  kitSetTextColour(detailButton_, secondary);
  connect(detailButton_, &QToolButton::clicked, this, &ProjectMemorySheet::toggleDetail);
  footer->addWidget(footer_, 1);
  footer->addWidget(detailButton_);
  column->addLayout(footer);

  if (env_.notices)
    connect(env_.notices, &CriteriaNotices::criteriaDidChange, this, [this](const QString& folder) {
      if (folder == folder_) reload();
    });
  refreshHeader();
  reload();
}

QString ProjectMemorySheet::sourceDisplayName(const QString& sourceFile) {
  const QString name = QFileInfo(sourceFile).fileName();
  if (name.endsWith(QLatin1String(".md"))) return name.chopped(3);
  if (name.endsWith(QLatin1String(".txt"))) return name.chopped(4);
  return name;
}

QString ProjectMemorySheet::firstSentence(const QString& text) {
  const qsizetype stop = text.indexOf(u'。');
  return stop < 0 ? text : text.left(stop + 1);
}

QList<ProjectMemoryRow*> ProjectMemorySheet::rows() const {
  return livePointers(rows_);
}

bool ProjectMemorySheet::showsAddButton() const {
  return addButton_->isVisibleTo(this);
}
bool ProjectMemorySheet::showsEmptyState() const {
  return empty_->isVisibleTo(this);
}
QString ProjectMemorySheet::footerText() const {
  return footer_->text();
}
QString ProjectMemorySheet::detailButtonText() const {
  return detailButton_->isVisibleTo(this) ? detailButton_->text() : QString();
}

std::optional<ProjectMemoryBoard::Row> ProjectMemorySheet::rowWithId(const QString& id) const {
  for (const ProjectMemoryBoard::Row& row : board_.rows)
    if (row.id == id) return row;
  return std::nullopt;
}

void ProjectMemorySheet::reload() {
  board_ = ProjectMemoryBoard::load(folder_);
  editingId_.reset();
  rebuildRows();
  refreshFooter();
}

void ProjectMemorySheet::rebuildRows() {
  for (const QPointer<ProjectMemoryRow>& row : std::as_const(rows_)) delete row;
  rows_.clear();
  int index = 0;
  for (const ProjectMemoryBoard::Row& data : std::as_const(board_.rows)) {
    auto* row = new ProjectMemoryRow(env_.theme, data, brand_);
    const QString id = data.id;
    connect(row, &ProjectMemoryRow::editRequested, this, [this, id] { beginEdit(id); });
    connect(row, &ProjectMemoryRow::saveRequested, this, &ProjectMemorySheet::saveEdit);
    connect(row, &ProjectMemoryRow::deleteRequested, this, [this, id] { deleteRow(id); });
    connect(row, &ProjectMemoryRow::quoteToggled, this, [this, id] { toggleQuote(id); });
    connect(row, &ProjectMemoryRow::hoverChanged, this,
            [this, id](bool inside) { hoverChanged(id, inside); });
    row->setExpanded(expandedId_ == id);
    row->setHovered(hoverId_ == id);
    rowsLayout_->insertWidget(index++, row);
    rows_.append(row);
  }
  const bool hasRows = !board_.rows.isEmpty();
  scroll_->setVisible(hasRows);
  empty_->setVisible(!hasRows);
}

void ProjectMemorySheet::addRule() {
  const QString text = draft_->text().trimmed();
  if (text.isEmpty()) return;
  applyWriteResult(ProjectMemoryBoard::addRule(folder_, text),
                   [this](const ProjectMemoryBoard::WriteResult&) { draft_->clear(); });
}

void ProjectMemorySheet::beginEdit(const QString& id) {
  const std::optional<ProjectMemoryBoard::Row> row = rowWithId(id);
  if (!row) return;
  editingId_ = id;
  for (ProjectMemoryRow* widget : rows()) widget->setEditing(widget->row().id == id, row->text);
}

void ProjectMemorySheet::saveEdit() {
  if (!editingId_) return;
  const std::optional<ProjectMemoryBoard::Row> row = rowWithId(*editingId_);
  QString text;
  for (ProjectMemoryRow* widget : rows())
    if (widget->row().id == *editingId_) text = widget->editField()->text();
  editingId_.reset();
  for (ProjectMemoryRow* widget : rows()) widget->setEditing(false);
  if (!row || text == row->text) return;
  applyWriteResult(ProjectMemoryBoard::edit(folder_, *row, text), {});
}

void ProjectMemorySheet::deleteRow(const QString& id) {
  const std::optional<ProjectMemoryBoard::Row> row = rowWithId(id);
  if (!row) return;
  applyWriteResult(ProjectMemoryBoard::remove(folder_, *row),
                   [this](const ProjectMemoryBoard::WriteResult& result) {
                     if (result.newlyRejected >= 1) {
                       setNotice({QStringLiteral("已删掉，重新提炼时不会再加回来。"), false});
                       scheduleNoticeClear();
                     }
                   });
}

void ProjectMemorySheet::applyWriteResult(const ProjectMemoryBoard::WriteResult& result,
                                          const Success& success) {
  if (result.ok) {
    if (success) success(result);
    reload();
    return;
  }
  if (result.stale) {
    setNotice({QStringLiteral("这条在别处被改过了，已经刷新，请再试一次。"), false});
    reload();
    scheduleNoticeClear();
    return;
  }
  setNotice(
      {QStringLiteral("没保存成功：") + result.error.value_or(QStringLiteral("未知原因")), true});
  AppLogger::shared().log(QStringLiteral("ProjectMemory"),
                          QStringLiteral("看板写失败 file=") + LoggedText::path(result.file) +
                              QStringLiteral(" err=") + result.error.value_or(QStringLiteral("?")),
                          AppLogger::Level::warn);
  scheduleNoticeClear();
}

void ProjectMemorySheet::setNotice(const Notice& notice) {
  notice_ = notice;
  refreshFooter();
}

void ProjectMemorySheet::scheduleNoticeClear() {
  QTimer::singleShot(noticeClearMSecs, this, [this] {
    notice_.reset();
    refreshFooter();
  });
}

void ProjectMemorySheet::reread() {
  if (refreshing_) return;
  refreshing_ = true;
  notice_.reset();
  refreshHeader();
  refreshFooter();
  const auto finished = guarded(this, [this](const CriteriaAutoExtract::Report& report) {
    refreshing_ = false;
    refreshHeader();
    reload();
    if (report.error) {
      setNotice({QStringLiteral("提炼失败：") + *report.error, true});
      scheduleNoticeClear();
    }
  });
  if (env_.criteria) {
    env_.criteria->runNow(folder_, finished);
  } else {
    CriteriaAutoExtract::Report report;
    report.error = QStringLiteral("提炼服务未就绪");
    QTimer::singleShot(0, this, [finished, report] { finished(report); });
  }
}

void ProjectMemorySheet::toggleQuote(const QString& id) {
  expandedId_ = expandedId_ == id ? std::nullopt : std::optional<QString>(id);
  for (ProjectMemoryRow* row : rows()) row->setExpanded(expandedId_ == row->row().id);
}

void ProjectMemorySheet::hoverChanged(const QString& id, bool inside) {
  if (inside)
    hoverId_ = id;
  else if (hoverId_ == id)
    hoverId_.reset();
  for (ProjectMemoryRow* row : rows()) row->setHovered(hoverId_ == row->row().id);
}

void ProjectMemorySheet::toggleDetail() {
  showDetail_ = !showDetail_;
  refreshFooter();
}

void ProjectMemorySheet::refreshHeader() {
  const QString idle = Icons::fileName(QStringLiteral("arrow.triangle.2.circlepath")).isEmpty()
                           ? QStringLiteral("arrow.clockwise")
                           : QStringLiteral("arrow.triangle.2.circlepath");
  rereadButton_->setIcon(
      Icons::icon(idle, refreshing_ ? brand_ : env_.theme.currentTheme().secondaryLabel, 13));
  rereadButton_->setEnabled(!refreshing_);
}

void ProjectMemorySheet::refreshFooter() {
  const Theme& colours = env_.theme.currentTheme();
  const QColor secondary = colours.secondaryLabel;
  detailButton_->hide();
  if (notice_) {
    footer_->setText(notice_->text);
    kitSetTextColour(footer_, notice_->isError ? colours.systemRed : secondary);
    return;
  }
  if (const auto line = CriteriaAutoExtract::statusLine(folder_)) {
    const QString first = firstSentence(line->text);
    footer_->setText(showDetail_ ? line->text : first);
    kitSetTextColour(footer_, line->isError ? colours.systemRed : secondary);
    if (!line->isError && first.size() < line->text.size()) {
      detailButton_->setText(showDetail_ ? QStringLiteral("收起") : QStringLiteral("详情"));
      detailButton_->show();
    }
    return;
  }
  footer_->setText(QStringLiteral("把会议纪要、方案放进这个文件夹，Pelko会自己读。"));
  kitSetTextColour(footer_, secondary);
}

void ProjectMemorySheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), env_.theme.currentTheme().background);
}
