#include "agent/computer-use/ComputerUseAuthView.h"

#include "agent/computer-use/ComputerUseGrants.h"
#include "agent/computer-use/DesktopApplications.h"
#include "core/Background.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitLayout.h"
#include "ui/SemanticColors.h"
#include "ui/SystemColors.h"

#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

QFrame* authDivider(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  return line;
}

QPushButton* authButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

QIcon authIcon(const DesktopApplication& app) {
  if (!app.icon.isEmpty()) {
    if (QFileInfo(app.icon).isAbsolute() && QFileInfo::exists(app.icon)) return QIcon(app.icon);
    const QIcon themed = QIcon::fromTheme(app.icon);
    if (!themed.isNull()) return themed;
  }
  return {};
}

}  // namespace

ComputerUseAuthView::ComputerUseAuthView(ComputerUseGrants& grants,
                                         std::shared_ptr<DesktopApplications> applications,
                                         QWidget* parent)
    : QWidget(parent),
      grants_(grants),
      applications_(std::move(applications)),
      search_(new QLineEdit(this)),
      body_(new QStackedWidget(this)),
      list_(new QListWidget(this)),
      count_(new QLabel(this)) {
  setWindowTitle(QStringLiteral("电脑操控授权"));
  resize(420, 520);
  const QColor secondary = SemanticColors::current().textSecondary;

  auto* layout = kitColumn(this, {0, 0, 0, 0}, 0);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(16, 12, 16, 12);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = new QLabel(QStringLiteral("Computer Use 应用授权"), this);
  title->setFont(appFont(15, QFont::Bold));
  auto* subtitle = new QLabel(
      QStringLiteral("选择允许 AI 操控的应用（保存在本机；未授权的应用不会被操控）"), this);
  subtitle->setFont(appFont(11));
  QPalette subtle = subtitle->palette();
  subtle.setColor(QPalette::WindowText, secondary);
  subtitle->setPalette(subtle);
  titles->addWidget(title);
  titles->addWidget(subtitle);
  header->addLayout(titles);
  header->addStretch();
  QPushButton* close = authButton(QStringLiteral("关闭"), this);
  connect(close, &QPushButton::clicked, this, &ComputerUseAuthView::closeRequested);
  header->addWidget(close);
  layout->addLayout(header);
  layout->addWidget(authDivider(this));

  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(16, 8, 16, 8);
  auto* glass = new QLabel(this);
  glass->setPixmap(
      Icons::pixmap(QStringLiteral("magnifyingglass"), secondary, 14, devicePixelRatioF()));
  search_->setPlaceholderText(QStringLiteral("搜索应用..."));
  search_->setFrame(false);
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::textChanged, this, [this] { rebuildList(); });
  searchRow->addWidget(glass);
  searchRow->addWidget(search_);
  layout->addLayout(searchRow);
  layout->addWidget(authDivider(this));

  auto* loadingLabel = new QLabel(QStringLiteral("正在加载已安装应用..."), this);
  loadingLabel->setAlignment(Qt::AlignCenter);
  body_->addWidget(loadingLabel);
  list_->setIconSize(QSize(28, 28));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setContentsMargins(12, 4, 12, 4);
  connect(list_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
    if (updatingChecks_) return;
    const QString id = item->data(Qt::UserRole).toString();
    for (const DesktopApplication& app : std::as_const(installedApps_)) {
      if (app.id != id) continue;
      setGranted(app, item->checkState() == Qt::Checked);
      return;
    }
  });
  body_->addWidget(list_);
  layout->addWidget(body_, 1);
  layout->addWidget(authDivider(this));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 10, 16, 10);
  QPushButton* all = authButton(QStringLiteral("全部允许"), this);
  all->setToolTip(QStringLiteral("终端类应用可以执行任何命令，不会被一并授权，需要单独打开"));
  connect(all, &QPushButton::clicked, this, &ComputerUseAuthView::grantAll);
  QPushButton* clear = authButton(QStringLiteral("清除全部"), this);
  QPalette danger = clear->palette();
  danger.setColor(QPalette::ButtonText, SystemColors::light().red);
  clear->setPalette(danger);
  connect(clear, &QPushButton::clicked, this, &ComputerUseAuthView::clearAll);
  count_->setFont(appFont(11));
  QPalette countPalette = count_->palette();
  countPalette.setColor(QPalette::WindowText, secondary);
  count_->setPalette(countPalette);
  footer->addWidget(all);
  footer->addStretch();
  footer->addWidget(count_);
  footer->addStretch();
  footer->addWidget(clear);
  layout->addLayout(footer);

  connect(&grants_, &ComputerUseGrants::changed, this, [this] { refreshChecks(); });
  refreshChecks();
}

void ComputerUseAuthView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  loadInstalledApps();
}

void ComputerUseAuthView::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  Q_EMIT closed();
}

void ComputerUseAuthView::loadInstalledApps() {
  loading_ = true;
  body_->setCurrentIndex(0);
  const int generation = ++loadGeneration_;
  runInBackground(
      BackgroundPool::ui, this, [applications = applications_] { return applications->list(); },
      [this, generation](QList<DesktopApplication> apps) {
        if (loadGeneration_ == generation) showApps(std::move(apps));
      });
}

void ComputerUseAuthView::showApps(QList<DesktopApplication> apps) {
  installedApps_ = std::move(apps);
  loading_ = false;
  rebuildList();
  body_->setCurrentIndex(1);
  Q_EMIT loaded();
}

QList<DesktopApplication> ComputerUseAuthView::filteredApps() const {
  const QString wanted = search_->text();
  if (wanted.isEmpty()) return installedApps_;
  QList<DesktopApplication> shown;
  for (const DesktopApplication& app : installedApps_) {
    if (app.name.contains(wanted, Qt::CaseInsensitive)) shown.append(app);
  }
  return shown;
}

void ComputerUseAuthView::setSearchText(const QString& text) {
  search_->setText(text);
}

int ComputerUseAuthView::authorizedCount() const {
  int count = 0;
  for (const DesktopApplication& app : installedApps_) count += isGranted(app) ? 1 : 0;
  return count;
}

QString ComputerUseAuthView::countText() const {
  if (grants_.entries().isEmpty()) return QStringLiteral("未授权任何应用（AI 不能操控）");
  return QString::number(authorizedCount()) + QStringLiteral(" 个应用已授权");
}

bool ComputerUseAuthView::isGranted(const DesktopApplication& app) const {
  return grants_.isGranted(app);
}

void ComputerUseAuthView::setGranted(const DesktopApplication& app, bool granted) {
  grants_.setGranted(app, granted);
}

void ComputerUseAuthView::grantAll() {
  grants_.grantAll(installedApps_);
}

void ComputerUseAuthView::clearAll() {
  grants_.clear();
}

void ComputerUseAuthView::rebuildList() {
  updatingChecks_ = true;
  list_->clear();
  for (const DesktopApplication& app : filteredApps()) {
    auto* item = new QListWidgetItem(authIcon(app), app.name, list_);
    item->setData(Qt::UserRole, app.id);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(isGranted(app) ? Qt::Checked : Qt::Unchecked);
    item->setSizeHint(QSize(0, 36));
    if (app.terminalEmulator)
      item->setToolTip(QStringLiteral("终端：可以执行任何命令，只能单独授权"));
  }
  updatingChecks_ = false;
  count_->setText(countText());
}

void ComputerUseAuthView::refreshChecks() {
  updatingChecks_ = true;
  for (int row = 0; row < list_->count(); ++row) {
    QListWidgetItem* item = list_->item(row);
    const QString id = item->data(Qt::UserRole).toString();
    for (const DesktopApplication& app : std::as_const(installedApps_)) {
      if (app.id == id) item->setCheckState(isGranted(app) ? Qt::Checked : Qt::Unchecked);
    }
  }
  updatingChecks_ = false;
  count_->setText(countText());
}
