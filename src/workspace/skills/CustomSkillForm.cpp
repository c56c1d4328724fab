#include "workspace/skills/CustomSkillForm.h"

#include "core/Guarded.h"
#include "platform/AtomicFile.h"
#include "ui/KitButton.h"
#include "ui/KitChip.h"
#include "ui/KitLayout.h"
#include "ui/KitTextField.h"
#include "ui/SkillViewColors.h"
#include "workspace/skills/SkillPaneParts.h"
#include "workspace/skills/SkillStoreService.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>

#include <cerrno>
#include <cstring>

using namespace SkillPaneParts;
using Mode = SkillsFolder::SkillDefinition::Mode;

namespace {

constexpr QFileDevice::Permissions kScriptMode =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
    QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;

QLabel* sectionTitle(const QString& text) {
  return label(text, bodyFont(QFont::DemiBold), PaneTone::primary);
}

// A multi-line editor framed by a thin outline, as the form's text boxes are.
QWidget* framed(QPlainTextEdit* editor, int height, bool exact) {
  auto* box = new RoundedBox([] { return SkillViewColors::current().textBackground; }, 4,
                             [] { return SkillViewColors::current().separator; });
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(4, 4, 4, 4);
  editor->setFrameShape(QFrame::NoFrame);
  QPalette palette = editor->palette();
  palette.setColor(QPalette::Base, Qt::transparent);
  editor->setPalette(palette);
  layout->addWidget(editor);
  if (exact)
    box->setFixedHeight(height);
  else
    box->setMinimumHeight(height);
  return box;
}

QHBoxLayout* labelledRow(const QString& title, QWidget* input, Qt::Alignment labelAlignment = {}) {
  auto* row = new QHBoxLayout;
  row->setSpacing(12);
  auto* name = label(title, bodyFont(), PaneTone::primary);
  name->setFixedWidth(72);
  row->addWidget(name, 0, labelAlignment);
  row->addWidget(input, 1);
  return row;
}

}  // namespace

CustomSkillForm::CustomSkillForm(const SkillViewsContext& context, std::function<void()> onDone,
                                 QWidget* parent)
    : KitSheet(QStringLiteral("新建自定义 Skill"),
               {.width = 520,
                .height = 580,
                .resizable = true,
                .padding = 0,
                .spacing = 0,
                .holdsWidth = false},
               parent),
      context_(context),
      onDone_(std::move(onDone)) {
  setObjectName(QStringLiteral("CustomSkillForm"));
  // Text and symbols are coloured when built; a theme change recolours them.
  SkillViewColors::followTheme(this, [this] { retint(this); });
  setAttribute(Qt::WA_DeleteOnClose);

  QVBoxLayout* outer = column();
  auto* titleRow = new QHBoxLayout;
  titleRow->setContentsMargins(20, 14, 20, 14);
  titleRow->addWidget(label(QStringLiteral("新建自定义 Skill"), title3Font(), PaneTone::primary));
  titleRow->addStretch(1);
  outer->addLayout(titleRow);
  outer->addWidget(divider());

  QScrollArea* scroll = verticalScrollArea();
  auto* page = new QWidget;
  auto* form = kitColumn(page, {20, 16, 20, 16}, 10);

  form->addWidget(sectionTitle(QStringLiteral("基本信息")));
  idField_ = new KitTextField(QStringLiteral("ID（英文）"));
  idField_->setPlaceholderText(QStringLiteral("如：my-skill"));
  form->addLayout(labelledRow(QStringLiteral("ID（英文）"), idField_));
  nameField_ = new KitTextField(QStringLiteral("名称"));
  nameField_->setPlaceholderText(QStringLiteral("显示名称"));
  form->addLayout(labelledRow(QStringLiteral("名称"), nameField_));
  description_ = new QPlainTextEdit;
  description_->setObjectName(QStringLiteral("skillDescription"));
  description_->setFont(bodyFont());
  form->addLayout(
      labelledRow(QStringLiteral("描述"), framed(description_, 60, true), Qt::AlignTop));
  connect(idField_, &KitTextField::textChanged, this, &CustomSkillForm::updateSaveEnabled);
  connect(nameField_, &KitTextField::textChanged, this, &CustomSkillForm::updateSaveEnabled);

  form->addSpacing(8);
  form->addWidget(sectionTitle(QStringLiteral("执行模式")));
  auto* modeRow = new QHBoxLayout;
  modeRow->setSpacing(6);
  commandChip_ = new KitChip(QStringLiteral("命令 (command)"));
  httpChip_ = new KitChip(QStringLiteral("HTTP 请求 (http)"));
  connect(commandChip_, &KitChip::clicked, this, [this] { setExecutionMode(Mode::command); });
  connect(httpChip_, &KitChip::clicked, this, [this] { setExecutionMode(Mode::http); });
  modeRow->addWidget(commandChip_);
  modeRow->addWidget(httpChip_);
  modeRow->addStretch(1);
  form->addLayout(labelledRow(QStringLiteral("模式"), [&] {
    auto* holder = new QWidget;
    holder->setLayout(modeRow);
    modeRow->setContentsMargins(0, 0, 0, 0);
    return holder;
  }()));

  commandSection_ = new QWidget;
  auto* command = kitColumn(commandSection_, {}, 8);
  commandField_ = new KitTextField(QStringLiteral("命令"));
  commandField_->setPlaceholderText(QStringLiteral("如：bash run.sh"));
  command->addLayout(labelledRow(QStringLiteral("命令"), commandField_));
  auto* scriptColumn = new QVBoxLayout;
  scriptColumn->setSpacing(4);
  scriptColumn->addWidget(
      label(QStringLiteral("run.sh 脚本（可选）"), captionFont(), PaneTone::secondary));
  script_ = new QPlainTextEdit;
  script_->setObjectName(QStringLiteral("skillScript"));
  script_->setFont(monospacedFont(13));
  scriptColumn->addWidget(framed(script_, 120, false));
  command->addLayout(scriptColumn);
  command->addWidget(label(QStringLiteral("参数通过环境变量传入，格式：SKILL_<大写参数名>"),
                           captionFont(), PaneTone::secondary));
  form->addWidget(commandSection_);

  httpSection_ = new QWidget;
  auto* http = kitColumn(httpSection_, {}, 8);
  urlField_ = new KitTextField(QStringLiteral("URL"));
  urlField_->setPlaceholderText(QStringLiteral("https://api.example.com/v1/..."));
  http->addLayout(labelledRow(QStringLiteral("URL"), urlField_));
  auto* methods = new QWidget;
  auto* methodRow = kitRow(methods, {}, 6);
  for (const QString& method :
       {QStringLiteral("POST"), QStringLiteral("GET"), QStringLiteral("PUT")}) {
    auto* chip = new KitChip(method);
    connect(chip, &KitChip::clicked, this, [this, method] { setHttpMethod(method); });
    methodRow->addWidget(chip);
    methodChips_.append(chip);
  }
  methodRow->addStretch(1);
  http->addLayout(labelledRow(QStringLiteral("HTTP 方法"), methods));
  form->addWidget(httpSection_);

  form->addSpacing(8);
  form->addWidget(sectionTitle(QStringLiteral("参数定义")));
  parameterLayout_ = new QVBoxLayout;
  parameterLayout_->setSpacing(0);
  form->addLayout(parameterLayout_);
  auto* addButton = new KitButton(QStringLiteral("添加参数"), KitButton::Kind::text);
  addButton->setObjectName(QStringLiteral("addParameter"));
  addButton->setSymbol(QStringLiteral("plus.circle"));
  connect(addButton, &KitButton::clicked, this, [this] { addParameter(); });
  form->addWidget(addButton, 0, Qt::AlignLeft);

  error_ = label(QString(), captionFont(), PaneTone::red);
  error_->setObjectName(QStringLiteral("saveError"));
  error_->setWordWrap(true);
  error_->hide();
  form->addWidget(error_);
  form->addStretch(1);
  scroll->setWidget(page);
  outer->addWidget(scroll, 1);
  outer->addWidget(divider());

  auto* toolbar = new QHBoxLayout;
  toolbar->setContentsMargins(20, 12, 20, 12);
  cancelButton_ = new KitButton(QStringLiteral("取消"), KitButton::Kind::secondary);
  connect(cancelButton_, &KitButton::clicked, this, &QDialog::reject);
  saveButton_ = new KitButton(QStringLiteral("保存"), KitButton::Kind::primary);
  connect(saveButton_, &KitButton::clicked, this, &CustomSkillForm::save);
  toolbar->addWidget(cancelButton_);
  toolbar->addStretch(1);
  toolbar->addWidget(saveButton_);
  outer->addLayout(toolbar);

  setExecutionMode(Mode::command);
  setHttpMethod(QStringLiteral("POST"));
  updateSaveEnabled();
}

void CustomSkillForm::setExecutionMode(Mode mode) {
  // What was typed for the other mode stays; a save writes only the chosen one.
  mode_ = mode;
  commandChip_->setSelected(mode == Mode::command);
  httpChip_->setSelected(mode == Mode::http);
  commandSection_->setVisible(mode == Mode::command);
  httpSection_->setVisible(mode == Mode::http);
}

void CustomSkillForm::setHttpMethod(const QString& method) {
  method_ = method;
  for (KitChip* chip : methodChips_) chip->setSelected(chip->text() == method);
}

CustomSkillForm::ParameterRow CustomSkillForm::addParameter() {
  ParameterRow row;
  row.block = new QWidget;
  auto* block = kitColumn(row.block, {0, 2, 0, 2}, 6);
  auto* line = new QHBoxLayout;
  line->setSpacing(8);
  row.name = new KitTextField(QStringLiteral("参数名（英文）"));
  row.name->setPlaceholderText(QStringLiteral("参数名（英文）"));
  row.type = new QComboBox;
  row.type->addItems(
      {QStringLiteral("string"), QStringLiteral("number"), QStringLiteral("boolean")});
  row.type->setFixedWidth(90);
  row.type->setAccessibleName(QStringLiteral("类型"));
  row.required = new QCheckBox;
  row.required->setChecked(true);
  row.required->setAccessibleName(QStringLiteral("必填"));
  row.required->setToolTip(QStringLiteral("是否必填"));
  row.remove = KitButton::iconButton(QStringLiteral("minus.circle"), QStringLiteral("删除参数"));
  QWidget* blockWidget = row.block;
  connect(row.remove, &KitButton::clicked, this,
          [this, blockWidget] { removeParameter(blockWidget); });
  line->addWidget(row.name, 1);
  line->addWidget(row.type);
  line->addWidget(row.required);
  line->addWidget(row.remove);
  block->addLayout(line);
  row.description = new KitTextField(QStringLiteral("描述"));
  row.description->setPlaceholderText(QStringLiteral("描述"));
  row.description->lineEdit()->setFont(captionFont());
  block->addWidget(row.description);
  block->addWidget(divider());
  parameterLayout_->addWidget(row.block);
  parameters_.append(row);
  return row;
}

void CustomSkillForm::removeParameter(QWidget* block) {
  for (qsizetype i = 0; i < parameters_.size(); ++i) {
    if (parameters_.at(i).block != block) continue;
    parameters_.removeAt(i);
    block->hide();
    block->deleteLater();
    return;
  }
}

QString CustomSkillForm::saveError() const {
  return error_->isHidden() ? QString() : error_->text();
}

void CustomSkillForm::updateSaveEnabled() {
  // The text as typed: blanks count as filled; the id rule refuses an empty id on save.
  saveButton_->setEnabled(!idField_->text().isEmpty() && !nameField_->text().isEmpty());
}

void CustomSkillForm::showError(const QString& text) {
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
}

SkillsFolder::SkillDefinition CustomSkillForm::definition(const QString& id) const {
  SkillsFolder::SkillDefinition made;
  made.id = id;
  made.displayName = nameField_->text();
  made.description = description_->toPlainText();
  made.mode = mode_;
  made.command = commandField_->text();
  made.url = urlField_->text();
  made.method = method_;
  for (const ParameterRow& row : parameters_)
    made.parameters.append({row.name->text(), row.type->currentText(), row.description->text(),
                            row.required->isChecked()});
  return made;
}

void CustomSkillForm::save() {
  showError(QString());
  const QString id = SkillsFolder::skillIdFromTyped(idField_->text());
  if (id.isEmpty()) {
    showError(QStringLiteral("Skill ID 只能包含字母、数字和连字符"));
    return;
  }
  const QString folder = SkillsFolder::skillPath(id);
  const QFileInfo existing(folder);
  if (existing.exists() || existing.isSymLink()) {
    showError(QStringLiteral("Skill ID \"%1\" 已存在，请使用不同的 ID").arg(id));
    return;
  }
  saveButton_->setEnabled(false);
  if (const std::optional<QString> failure = writeSkill(id, folder)) {
    showError(QStringLiteral("保存失败：") + *failure);
    updateSaveEnabled();
    return;
  }
  context_.store.refreshInstalled();
  savedId_ = id;
  updateSaveEnabled();
  alert(this, QStringLiteral("保存成功"),
        QStringLiteral("Skill 已保存到 ~/.velto/skills/%1/").arg(id), QStringLiteral("确定"),
        guarded(this, [this] { accept(); }));
}

std::optional<QString> CustomSkillForm::writeSkill(const QString& id, const QString& folder) const {
  if (!QDir().mkpath(folder))
    return QStringLiteral("无法创建文件夹 %1（%2）")
        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
  const AtomicWriteOptions yamlOptions{.permissions = std::nullopt,
                                       .newFile = AtomicWriteOptions::NewFile::userDefault};
  if (auto failure = replaceFileAtomically(folder + QStringLiteral("/skill.yaml"),
                                           SkillsFolder::skillYaml(definition(id)), yamlOptions))
    return failure;
  const QString script = script_->toPlainText();
  if (mode_ != Mode::command || script.isEmpty()) return std::nullopt;
  return replaceFileAtomically(
      folder + QStringLiteral("/run.sh"), SkillsFolder::runScript(script),
      {.permissions = kScriptMode, .newFile = AtomicWriteOptions::NewFile::userDefault});
}

void CustomSkillForm::done(int result) {
  KitSheet::done(result);
  if (auto onDone = std::exchange(onDone_, nullptr)) onDone();
}
