#include "features/accesskeys/CliKeysPrefsTab.h"

#include "features/accesskeys/CliKeyRevealSheet.h"
#include "features/accesskeys/CliKeyRow.h"
#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeySheets.h"
#include "features/accesskeys/CliKeyViewKit.h"
#include "platform/MachineIdentity.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitLayout.h"
#include "ui/KitLayoutClear.h"
#include "ui/SpinnerView.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Opens the sheet `make` builds, deleted once it closes, unless the one opened before is still
// there.
template <typename Sheet, typename Make>
void openOnce(QPointer<Sheet>& sheet, Make make) {
  if (sheet) return;
  sheet = make();
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

// The revoked group's header: the whole row takes the click.
class GroupHeader : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> onClick;

 protected:
  void mouseReleaseEvent(QMouseEvent*) override {
    if (onClick) onClick();
  }
};

QWidget* divider(const Theme& theme, QWidget* parent) {
  auto* line = new CliTintBox(parent);
  line->setLook(withOpacity(theme.text, 0.08), QColor(), 0);
  line->setFixedHeight(1);
  return line;
}

}  // namespace

CliKeysPrefsTab::CliKeysPrefsTab(CliKeyService& service, ThemeManager& theme,
                                 QString installerBaseURL, QWidget* parent)
    : QWidget(parent),
      service_(service),
      theme_(theme),
      installerBaseURL_(std::move(installerBaseURL)),
      layout_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("CliKeysPrefsTab"));
  setMinimumHeight(220);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);

  auto* header = kitRow(nullptr, {16, 10, 16, 10}, 12);
  header->addWidget(
      kitLabel(QStringLiteral(
                   "给 Claude Code、Cursor、Codex 这类 AI 工具发一枚访问密钥，它们就能直接读写你在"
                   "Tessmar的云文档。权限按需勾选。"),
               kitFont(KitTextStyle::subheadline), theme.currentTheme().textSecondary, this, true),
      1);
  refresh_ = KitButton::iconButton(QStringLiteral("arrow.clockwise"), QStringLiteral("刷新"), this);
  refresh_->setToolTip(QStringLiteral("刷新"));
  create_ = new KitButton(QStringLiteral("生成密钥"), KitButton::Kind::primary, this);
  header->addWidget(refresh_);
  header->addWidget(create_);
  layout_->addLayout(header);
  layout_->addWidget(divider(theme.currentTheme(), this));

  connect(refresh_, &QAbstractButton::clicked, this, &CliKeysPrefsTab::refreshList);
  connect(create_, &QAbstractButton::clicked, this, &CliKeysPrefsTab::openCreate);
  for (auto signal : {&CliKeyService::loadChanged, &CliKeyService::keysChanged,
                      &CliKeyService::revokedKeysChanged, &CliKeyService::revokedTotalChanged,
                      &CliKeyService::listMaybeIncompleteChanged,
                      &CliKeyService::listedTenantChanged, &CliKeyService::busyIdsChanged,
                      &CliKeyService::actionErrorChanged, &CliKeyService::catalogueChanged})
    connect(&service_, signal, this, &CliKeysPrefsTab::rebuild);
  connect(&service_, &CliKeyService::createdChanged, this, &CliKeysPrefsTab::followCreated);
  connect(&theme_, &ThemeManager::themeChanged, this, &CliKeysPrefsTab::rebuild);

  computerName_ = QString();
  MachineIdentity::fetchComputerName(this, [this](const QString& name) { computerName_ = name; });
  rebuild();
  followCreated();
}

void CliKeysPrefsTab::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (service_.load().kind == CliKeyLoad::Kind::idle) service_.loadKeys();
  rebuild();
}

void CliKeysPrefsTab::refreshList() {
  service_.loadKeys();
}

void CliKeysPrefsTab::openCreate() {
  service_.setActionError(std::nullopt);
  openOnce(createSheet_,
           [this] { return new CliKeyCreateSheet(service_, theme_, computerName_, this); });
}

void CliKeysPrefsTab::openScopeEdit(const CliAccessKey& key) {
  openOnce(scopeEditSheet_, [&] { return new CliKeyScopeEditSheet(key, service_, theme_, this); });
}

void CliKeysPrefsTab::openRename(const CliAccessKey& key) {
  openOnce(renameSheet_, [&] { return new CliKeyRenameSheet(key, service_, theme_, this); });
}

void CliKeysPrefsTab::askRevoke(const CliAccessKey& key) {
  if (revokeSheet_) return;
  revokeSheet_ = KitConfirmSheet::ask(
      this,
      {QStringLiteral("撤销这枚密钥？"),
       QStringLiteral(
           "撤销后不能重新启用，只能生成新的密钥。\n正在用这枚密钥的 AI 工具会立刻失去访问权限（") +
           key.label + QStringLiteral("）。"),
       QStringLiteral("撤销"), QStringLiteral("取消"), true},
      [this, key](bool confirmed) {
        revokeSheet_ = nullptr;
        if (confirmed) service_.revoke(key);
      });
}

void CliKeysPrefsTab::toggleRevokedGroup() {
  showRevokedGroup_ = !showRevokedGroup_;
  rebuild();
}

void CliKeysPrefsTab::followCreated() {
  const std::optional<CliKeyPlaintext>& created = service_.created();
  if (created)
    openOnce(revealSheet_, [&] {
      return new CliKeyRevealSheet(*created, service_, theme_, installerBaseURL_, this);
    });
  else if (revealSheet_)
    revealSheet_->close();
}

QWidget* CliKeysPrefsTab::placeholder(const QString& message, const QString& symbol, bool spinner,
                                      QWidget* parent) {
  const Theme& theme = theme_.currentTheme();
  auto* box = new QWidget(parent);
  box->setObjectName(QStringLiteral("placeholder"));
  auto* column = kitColumn(box, {16, 36, 16, 36}, 8);
  if (spinner) {
    auto* spin = new SpinnerView(18, theme.textSecondary, box);
    column->addWidget(spin, 0, Qt::AlignHCenter);
  } else if (!symbol.isEmpty()) {
    column->addWidget(kitSymbol(symbol, theme.textSecondary, 28, box), 0, Qt::AlignHCenter);
  }
  QLabel* label = kitLabel(message, kitFont(KitTextStyle::callout), theme.textSecondary, box, true);
  label->setAlignment(Qt::AlignHCenter);
  column->addWidget(label);
  return box;
}

QWidget* CliKeysPrefsTab::banner(const QString& message, const QColor& colour,
                                 const QString& symbol, QWidget* parent) {
  auto* outer = new QWidget(parent);
  outer->setObjectName(QStringLiteral("banner"));
  auto* margins = new QVBoxLayout(outer);
  margins->setContentsMargins(16, 10, 16, 0);
  auto* box = new CliTintBox(outer);
  box->setLook(withOpacity(colour, 0.10), QColor(), 6);
  auto* row = kitRow(box, {10, 10, 10, 10}, 6);
  row->addWidget(kitSymbol(symbol, colour, 12, box), 0, Qt::AlignTop);
  row->addWidget(
      kitLabel(message, kitFont(KitTextStyle::subheadline), theme_.currentTheme().text, box, true),
      1);
  margins->addWidget(box);
  return outer;
}

void CliKeysPrefsTab::rebuild() {
  const Theme& theme = theme_.currentTheme();
  const SystemColors& system = CliKeyViewKit::systemColors(theme_);
  const std::optional<QString> blocker = service_.currentBlocker();
  const CliKeyLoad& load = service_.load();
  refresh_->setEnabled(load.kind != CliKeyLoad::Kind::loading);
  create_->setEnabled(!blocker);

  if (main_) kitRetire(main_);
  main_ = new QWidget(this);
  auto* column = kitColumn(main_, {}, 0);
  layout_->addWidget(main_);

  if (blocker) {
    column->addWidget(placeholder(
        *blocker, QStringLiteral("person.crop.circle.badge.exclamationmark"), false, main_));
    column->addStretch(1);
    return;
  }
  const bool otherTenant =
      CliKeyService::listedTenantDiffers(service_.listedTenant(), service_.currentTenantCode());
  if (otherTenant)
    column->addWidget(banner(QStringLiteral("这份列表已经过期了，已停止显示。请点右上角刷新。"),
                             system.orange, QStringLiteral("exclamationmark.triangle.fill"),
                             main_));
  if (load.kind == CliKeyLoad::Kind::failed)
    column->addWidget(
        banner(load.message, system.red, QStringLiteral("exclamationmark.circle.fill"), main_));
  if (const auto& error = service_.actionError())
    column->addWidget(
        banner(*error, system.red, QStringLiteral("exclamationmark.circle.fill"), main_));

  const bool empty = service_.keys().isEmpty() && service_.revokedKeys().isEmpty();
  if (otherTenant || (empty && load.kind == CliKeyLoad::Kind::failed)) {
    column->addSpacing(20);
    column->addStretch(1);
    return;
  }
  if (empty) {
    column->addWidget(load.kind == CliKeyLoad::Kind::loading
                          ? placeholder(QStringLiteral("加载中…"), {}, true, main_)
                          : placeholder(QStringLiteral("还没有密钥。点右上角「生成密钥」开始。"),
                                        QStringLiteral("terminal"), false, main_));
    column->addStretch(1);
    return;
  }

  column->addSpacing(8);
  const auto addRow = [&](const CliAccessKey& key, bool buttons) {
    auto* row = new CliKeyRow(key, buttons, service_, theme_, main_);
    connect(row, &CliKeyRow::scopeEditRequested, this, &CliKeysPrefsTab::openScopeEdit);
    connect(row, &CliKeyRow::renameRequested, this, &CliKeysPrefsTab::openRename);
    connect(row, &CliKeyRow::revokeRequested, this, &CliKeysPrefsTab::askRevoke);
    column->addWidget(row);
  };
  if (service_.keys().isEmpty()) {
    QLabel* none = kitLabel(QStringLiteral("你还没有可用的密钥。点右上角「生成密钥」建一枚。"),
                            kitFont(KitTextStyle::subheadline), theme.textSecondary, main_, true);
    none->setContentsMargins(16, 10, 16, 10);
    column->addWidget(none);
  }
  for (const CliAccessKey& key : service_.keys()) addRow(key, true);
  if (service_.listMaybeIncomplete() && load.kind == CliKeyLoad::Kind::loaded) {
    QLabel* note = kitLabel(QStringLiteral("可能还有没列出来的密钥，点右上角刷新再试。"),
                            kitFont(KitTextStyle::subheadline), theme.textSecondary, main_, true);
    note->setObjectName(QStringLiteral("incompleteNote"));
    note->setContentsMargins(16, 12, 16, 4);
    column->addWidget(note);
  }
  const qsizetype shown = service_.revokedKeys().size();
  if (shown > 0) {
    const int total = service_.revokedTotal();
    auto* header = new GroupHeader(main_);
    header->setObjectName(QStringLiteral("revokedHeader"));
    header->setCursor(Qt::PointingHandCursor);
    header->onClick = [this] { toggleRevokedGroup(); };
    auto* line = kitRow(header, {16, 8, 16, 8}, 6);
    line->addWidget(kitSymbol(
        showRevokedGroup_ ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
        theme.textSecondary, 10, header));
    line->addWidget(kitLabel(
        shown < total
            ? QStringLiteral("已撤销 · 最近 ") + QString::number(shown) + QStringLiteral(" 条")
            : QStringLiteral("已撤销（") + QString::number(shown) + QStringLiteral("）"),
        kitFont(KitTextStyle::subheadline), theme.textSecondary, header));
    line->addStretch();
    column->addWidget(header);
    if (showRevokedGroup_) {
      for (const CliAccessKey& key : service_.revokedKeys()) addRow(key, false);
      if (shown < total) {
        QLabel* older = kitLabel(QStringLiteral("更早的 ") + QString::number(total - shown) +
                                     QStringLiteral(" 条不再展示。"),
                                 kitFont(KitTextStyle::footnote), theme.textSecondary, main_);
        older->setContentsMargins(16, 8, 16, 8);
        column->addWidget(older);
      }
    }
  }
  column->addStretch(1);
}
