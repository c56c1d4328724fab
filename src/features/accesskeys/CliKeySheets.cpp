#include "features/accesskeys/CliKeySheets.h"

#include "features/accesskeys/CliKeyService.h"
#include "features/accesskeys/CliKeyViewKit.h"
#include "features/accesskeys/CliScopePicker.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitTextField.h"
#include "ui/SystemColors.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kLabelPlaceholder = QStringLiteral("例如：Claude Code · 我的 Mac");

QLabel* errorLine(QWidget* parent, const ThemeManager& theme) {
  QLabel* error = kitLabel(QString(), kitFont(KitTextStyle::subheadline),
                           CliKeyViewKit::systemColors(theme).red, parent, true);
  error->setObjectName(QStringLiteral("actionError"));
  error->hide();
  return error;
}

void showError(QLabel* error, const std::optional<QString>& message) {
  error->setText(message.value_or(QString()));
  error->setVisible(message.has_value());
}

KitTextField* makeLabelField(QWidget* parent, const QString& value) {
  auto* field = new KitTextField(QStringLiteral("备注名"), parent);
  field->setPlaceholderText(kLabelPlaceholder);
  field->setText(value);
  return field;
}

// One warning line per consequence; the create sheet's sit in an orange-tinted box.
QWidget* consequenceLines(const QStringList& texts, bool tinted, const ThemeManager& theme,
                          QWidget* parent) {
  const SystemColors& system = CliKeyViewKit::systemColors(theme);
  auto* box = new CliTintBox(parent);
  box->setObjectName(QStringLiteral("consequences"));
  box->setLook(tinted ? withOpacity(system.orange, 0.10) : QColor(Qt::transparent), QColor(), 8);
  auto* lines = new QVBoxLayout(box);
  lines->setContentsMargins(tinted ? QMargins(10, 10, 10, 10) : QMargins());
  lines->setSpacing(6);
  for (const QString& line : texts)
    lines->addWidget(
        CliKeyViewKit::warningLine(line, system.orange, theme.currentTheme().text, 11, box));
  return box;
}

}  // namespace

CliKeyCreateSheet::CliKeyCreateSheet(CliKeyService& service, ThemeManager& theme,
                                     const QString& computerName, QWidget* parent)
    : KitSheet(QStringLiteral("生成访问密钥"), {.width = 460}, parent),
      service_(service),
      theme_(theme) {
  setObjectName(QStringLiteral("CliKeyCreateSheet"));
  const Theme& colours = theme.currentTheme();
  QVBoxLayout* body = addScrollingBody();
  QWidget* content = body->parentWidget();

  addHeader(body, content, theme.currentTheme(), QStringLiteral("生成访问密钥"),
            {QStringLiteral("这枚密钥会让 Claude Code、Cursor 这类工具直接访问你的云文档。")});

  auto* labelBlock = new QVBoxLayout();
  labelBlock->setSpacing(6);
  labelBlock->addWidget(kitLabel(QStringLiteral("备注名"),
                                 kitFont(KitTextStyle::callout, QFont::Medium), colours.text,
                                 content));
  label_ = makeLabelField(content, suggestedKeyLabel(CliTool::claudeCode, computerName));
  labelBlock->addWidget(label_);
  labelBlock->addWidget(
      kitLabel(QStringLiteral("必填。日后你只能靠它认出这枚密钥属于哪台机器、哪个工具。"),
               kitFont(KitTextStyle::footnote), colours.textSecondary, content, true));
  body->addLayout(labelBlock);

  picker_ =
      new CliScopePicker(theme, service.catalogue(), service.catalogue().defaultIds(), content);
  body->addWidget(picker_);
  consequenceSlot_ = new QVBoxLayout();
  body->addLayout(consequenceSlot_);
  error_ = errorLine(content, theme);
  body->addWidget(error_);

  create_ = addButtons(QStringLiteral("生成"), QStringLiteral("取消"));
  connect(create_, &QAbstractButton::clicked, this, &CliKeyCreateSheet::create);
  connect(label_, &KitTextField::textChanged, this, &CliKeyCreateSheet::refresh);
  connect(picker_, &CliScopePicker::selectionChanged, this, &CliKeyCreateSheet::refresh);
  connect(&service_, &CliKeyService::isCreatingChanged, this, &CliKeyCreateSheet::refresh);
  connect(&service_, &CliKeyService::actionErrorChanged, this, &CliKeyCreateSheet::refresh);
  connect(&service_, &CliKeyService::catalogueChanged, this,
          [this] { picker_->setCatalogue(service_.catalogue()); });
  refresh();
}

QStringList CliKeyCreateSheet::selectedConsequences() const {
  QStringList texts;
  for (const CliKeyScope& scope : service_.catalogue().scopes)
    if (picker_->selected().contains(scope.id) && scope.consequence) texts << *scope.consequence;
  return texts;
}

void CliKeyCreateSheet::refresh() {
  if (consequences_) consequences_->deleteLater();
  consequences_ = nullptr;
  if (const QStringList texts = selectedConsequences(); !texts.isEmpty()) {
    consequences_ = consequenceLines(texts, true, theme_, error_->parentWidget());
    consequenceSlot_->addWidget(consequences_);
  }
  showError(error_, service_.actionError());
  create_->setText(service_.isCreating() ? QStringLiteral("生成中…") : QStringLiteral("生成"));
  create_->setEnabled(!service_.isCreating() && !label_->text().trimmed().isEmpty() &&
                      !picker_->selected().isEmpty());
}

void CliKeyCreateSheet::create() {
  service_.createKey(label_->text(), picker_->selected(), {}, [self = QPointer(this)](bool ok) {
    if (ok && self) self->accept();
  });
}

void CliKeyCreateSheet::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (create_->isEnabled()) create();
    return;
  }
  KitSheet::keyPressEvent(event);
}

CliKeyScopeEditSheet::CliKeyScopeEditSheet(const CliAccessKey& key, CliKeyService& service,
                                           ThemeManager& theme, QWidget* parent)
    : KitSheet(QStringLiteral("修改权限"), {.width = 460}, parent),
      key_(key),
      service_(service),
      theme_(theme) {
  setObjectName(QStringLiteral("CliKeyScopeEditSheet"));
  QVBoxLayout* body = addScrollingBody();
  QWidget* content = body->parentWidget();

  addHeader(body, content, theme.currentTheme(), QStringLiteral("修改权限"),
            {(key.label.isEmpty() ? key.keyPrefix : key.label) + QStringLiteral(" · ") +
                 key.keyPrefix + QStringLiteral("…"),
             QStringLiteral("密钥本身不变，正在用它的工具不用改配置。")});

  picker_ = new CliScopePicker(theme, service.catalogue(), oldScopes(), content);
  body->addWidget(picker_);
  consequenceSlot_ = new QVBoxLayout();
  body->addLayout(consequenceSlot_);
  error_ = errorLine(content, theme);
  body->addWidget(error_);

  save_ = addButtons(QStringLiteral("没有改动"), QStringLiteral("取消"));
  connect(save_, &QAbstractButton::clicked, this, &CliKeyScopeEditSheet::save);
  connect(picker_, &CliScopePicker::selectionChanged, this, &CliKeyScopeEditSheet::refresh);
  connect(&service_, &CliKeyService::busyIdsChanged, this, &CliKeyScopeEditSheet::refresh);
  connect(&service_, &CliKeyService::actionErrorChanged, this, &CliKeyScopeEditSheet::refresh);
  refresh();
}

CliScopeSet CliKeyScopeEditSheet::oldScopes() const {
  return service_.catalogue().normalize(CliScopeSet(key_.scopes.begin(), key_.scopes.end()));
}

QList<CliKeyScope> CliKeyScopeEditSheet::addedScopes() const {
  return service_.catalogue().added(oldScopes(), picker_->selected());
}

QString CliKeyScopeEditSheet::widenMessage() const {
  QStringList titles;
  for (const CliKeyScope& scope : addedScopes()) titles << scope.title;
  return QStringLiteral("即将放开：") + titles.join(QStringLiteral("、")) +
         QStringLiteral("。\n\n") +
         QStringLiteral("这枚密钥已经发出去了——它现在在哪些机器、哪些配置文件里，") +
         QStringLiteral("那些地方**同时**获得这些权限。拿不准就先撤销这枚、另建一枚新的。");
}

void CliKeyScopeEditSheet::refresh() {
  if (consequences_) consequences_->deleteLater();
  consequences_ = nullptr;
  QStringList texts;
  for (const CliKeyScope& scope : addedScopes())
    if (scope.consequence) texts << *scope.consequence;
  if (!texts.isEmpty()) {
    consequences_ = consequenceLines(texts, false, theme_, error_->parentWidget());
    consequenceSlot_->addWidget(consequences_);
  }
  showError(error_, service_.actionError());
  const bool unchanged = picker_->selected() == oldScopes();
  save_->setText(unchanged ? QStringLiteral("没有改动") : QStringLiteral("保存"));
  save_->setEnabled(!unchanged && !service_.busyIds().contains(key_.id));
}

void CliKeyScopeEditSheet::save() {
  if (addedScopes().isEmpty()) {
    confirmWiden();
    return;
  }
  KitConfirmSheet::ask(this,
                       {QStringLiteral("确认放开这些权限？"), widenMessage(),
                        QStringLiteral("确认放开"), QStringLiteral("取消"), true},
                       [self = QPointer(this)](bool confirmed) {
                         if (confirmed && self) self->confirmWiden();
                       });
}

void CliKeyScopeEditSheet::confirmWiden() {
  service_.updateScopes(key_, picker_->selected(), [self = QPointer(this)](bool ok) {
    if (ok && self) self->accept();
  });
}

CliKeyRenameSheet::CliKeyRenameSheet(const CliAccessKey& key, CliKeyService& service,
                                     ThemeManager& theme, QWidget* parent)
    : KitSheet(QStringLiteral("修改备注名"), {.width = 420}, parent), key_(key), service_(service) {
  setObjectName(QStringLiteral("CliKeyRenameSheet"));
  QVBoxLayout* column = this->column();

  addHeader(
      column, this, theme.currentTheme(), QStringLiteral("修改备注名"),
      {key.keyPrefix + QStringLiteral("…"),
       QStringLiteral("只改列表里显示的名字，密钥本身与权限不变，正在用它的工具不用改配置。")});

  auto* field = new QVBoxLayout();
  field->setSpacing(6);
  label_ = makeLabelField(this, key.label);
  field->addWidget(label_);
  validation_ = kitLabel(QString(), kitFont(KitTextStyle::subheadline),
                         CliKeyViewKit::systemColors(theme).orange, this, true);
  validation_->setObjectName(QStringLiteral("validation"));
  field->addWidget(validation_);
  column->addLayout(field);
  error_ = errorLine(this, theme);
  column->addWidget(error_);

  save_ = addButtons(QStringLiteral("没有改动"), QStringLiteral("取消"));
  connect(save_, &QAbstractButton::clicked, this, &CliKeyRenameSheet::submit);
  connect(label_, &KitTextField::returnPressed, this, &CliKeyRenameSheet::submit);
  connect(label_, &KitTextField::textChanged, this, &CliKeyRenameSheet::refresh);
  connect(&service_, &CliKeyService::busyIdsChanged, this, &CliKeyRenameSheet::refresh);
  connect(&service_, &CliKeyService::actionErrorChanged, this, &CliKeyRenameSheet::refresh);
  refresh();
}

bool CliKeyRenameSheet::isChanged() const {
  return label_->text().trimmed() != key_.label;
}

bool CliKeyRenameSheet::canSave() const {
  return !validateKeyLabel(label_->text()) && isChanged() && !service_.busyIds().contains(key_.id);
}

void CliKeyRenameSheet::submit() {
  if (!canSave()) return;
  service_.rename(key_, label_->text(), [self = QPointer(this)](bool ok) {
    if (ok && self) self->accept();
  });
}

void CliKeyRenameSheet::showEvent(QShowEvent* event) {
  service_.setActionError(std::nullopt);
  KitSheet::showEvent(event);
}

void CliKeyRenameSheet::refresh() {
  const std::optional<QString> message = validateKeyLabel(label_->text());
  validation_->setText(message.value_or(QString()));
  validation_->setVisible(message.has_value());
  showError(error_, service_.actionError());
  save_->setText(isChanged() ? QStringLiteral("保存") : QStringLiteral("没有改动"));
  save_->setEnabled(canSave());
}
