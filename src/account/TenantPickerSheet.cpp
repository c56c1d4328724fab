#include "account/TenantPickerSheet.h"

#include "account/LoginActionButton.h"
#include "account/LoginLabel.h"
#include "account/TenantPickerRow.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/ThemeManager.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kListMaxHeight = 320;

}  // namespace

TenantPickerSheet::TenantPickerSheet(const QList<Tenant>& tenants,
                                     const std::optional<QString>& currentCode,
                                     SelectHandler onSelect, std::function<void()> onLogout,
                                     const ThemeManager& themes, QWidget* parent)
    : KitSheet(QStringLiteral("选择你的团队"),
               {.width = width,
                .padding = 0,
                .spacing = 0,
                .modality = Qt::ApplicationModal,
                // No close button: the sheet closes only through its two buttons.
                .windowFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint},
               parent),
      tenants_(tenants),
      onSelect_(std::move(onSelect)),
      onLogout_(std::move(onLogout)),
      selectedCode_(initialSelection(tenants, currentCode)),
      themes_(themes) {
  setObjectName(QStringLiteral("tenant-picker"));
  QVBoxLayout* column = this->column();

  auto* header = new QVBoxLayout();
  header->setContentsMargins(32, 36, 32, 24);
  header->setSpacing(8);
  const Theme& theme = themes_.currentTheme();
  symbol_ = new QLabel(this);
  header->addWidget(symbol_, 0, Qt::AlignHCenter);
  title_ = LoginLabel::make(QStringLiteral("选择你的团队"), appFont(22, QFont::DemiBold),
                            theme.label, this);
  header->addWidget(title_);
  subtitle_ = LoginLabel::make(QStringLiteral("你属于多个团队，请选择本次使用的团队。"),
                               appFont(13), theme.secondaryLabel, this);
  header->addWidget(subtitle_);
  column->addLayout(header);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  auto* list = new QWidget(scroll);
  list->setObjectName(QStringLiteral("tenant-list"));
  auto* rowsLayout = new QVBoxLayout(list);
  rowsLayout->setContentsMargins(28, 0, 28, 4);
  rowsLayout->setSpacing(12);
  for (const Tenant& tenant : tenants_) {
    auto* row = new TenantPickerRow(tenant, themes_, list);
    rows_.append(row);
    rowsLayout->addWidget(row);
    connect(row, &TenantPickerRow::pressed, this, [this, code = tenant.code] { select(code); });
    connect(row, &TenantPickerRow::hoverChanged, this, [this, code = tenant.code](bool on) {
      hoveringCode_ = on ? std::optional<QString>(code) : std::nullopt;
    });
  }
  rowsLayout->addStretch();
  scroll->setWidget(list);
  const int listHeight = list->sizeHint().height();
  scroll->setFixedHeight(std::min(kListMaxHeight, listHeight));
  column->addWidget(scroll);

  auto* confirmRow = new QVBoxLayout();
  confirmRow->setContentsMargins(28, 20, 28, 12);
  confirmButton_ =
      new LoginActionButton(QStringLiteral("进入团队"), appFont(15, QFont::DemiBold), 46, 12, this);
  confirmButton_->setObjectName(QStringLiteral("confirm-button"));
  confirmRow->addWidget(confirmButton_);
  column->addLayout(confirmRow);
  connect(confirmButton_, &QAbstractButton::clicked, this, &TenantPickerSheet::confirm);

  logoutButton_ = new QPushButton(QStringLiteral("退出登录"), this);
  logoutButton_->setObjectName(QStringLiteral("logout-button"));
  logoutButton_->setFlat(true);
  logoutButton_->setFont(appFont(13));
  logoutButton_->setCursor(Qt::PointingHandCursor);
  logoutButton_->setAutoDefault(false);
  auto* logoutRow = new QVBoxLayout();
  logoutRow->setContentsMargins(0, 0, 0, 24);
  logoutRow->addWidget(logoutButton_, 0, Qt::AlignHCenter);
  column->addLayout(logoutRow);
  connect(logoutButton_, &QAbstractButton::clicked, this, [this] {
    if (onLogout_) onLogout_();
  });
  applyTheme();
  connect(&themes_, &ThemeManager::themeChanged, this, &TenantPickerSheet::applyTheme);
  refresh();
}

void TenantPickerSheet::applyTheme() {
  const Theme& theme = themes_.currentTheme();
  symbol_->setPixmap(
      Icons::pixmap(QStringLiteral("person.2.circle.fill"), theme.accent, 40, devicePixelRatioF()));
  const auto paint = [](QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
  };
  paint(title_, QPalette::WindowText, theme.label);
  paint(subtitle_, QPalette::WindowText, theme.secondaryLabel);
  paint(logoutButton_, QPalette::ButtonText, theme.secondaryLabel);
}

std::optional<QString> TenantPickerSheet::initialSelection(
    const QList<Tenant>& tenants, const std::optional<QString>& currentCode) {
  if (currentCode) {
    for (const Tenant& tenant : tenants)
      if (tenant.code == *currentCode) return currentCode;
  }
  if (!tenants.isEmpty()) return tenants.front().code;
  return std::nullopt;
}

void TenantPickerSheet::select(const QString& code) {
  selectedCode_ = code;
  refresh();
}

void TenantPickerSheet::confirm() {
  if (!selectedCode_) return;
  for (const Tenant& tenant : tenants_) {
    if (tenant.code == *selectedCode_) {
      if (onSelect_) onSelect_(tenant.code, tenant.name);
      return;
    }
  }
}

void TenantPickerSheet::dismiss() {
  dismissing_ = true;
  QDialog::done(QDialog::Accepted);
}

void TenantPickerSheet::reject() {
  // Escape and the window manager's close land here; the sheet stays until a choice is made.
}

void TenantPickerSheet::closeEvent(QCloseEvent* event) {
  if (dismissing_)
    QDialog::closeEvent(event);
  else
    event->ignore();
}

void TenantPickerSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TenantPickerSheet::refresh() {
  for (TenantPickerRow* row : rows_) row->setChosen(selectedCode_ == row->tenant().code);
  confirmButton_->setDimmed(!selectedCode_);
  confirmButton_->setEnabled(selectedCode_.has_value());
}
