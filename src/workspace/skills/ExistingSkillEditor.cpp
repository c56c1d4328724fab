#include "workspace/skills/ExistingSkillEditor.h"

#include "core/StrictUtf8.h"
#include "platform/AtomicFile.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitLayout.h"
#include "ui/SkillViewColors.h"
#include "workspace/skills/SkillPaneParts.h"
#include "workspace/skills/SkillStoreService.h"
#include "workspace/skills/SkillsFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>

#include <algorithm>

using namespace SkillPaneParts;

namespace {

const QString kDefinition = QStringLiteral("skill.yaml");

bool isEditable(const QString& name) {
  static const QStringList extensions{
      QStringLiteral("yaml"), QStringLiteral("py"), QStringLiteral("sh"), QStringLiteral("js"),
      QStringLiteral("ts"),   QStringLiteral("rb"), QStringLiteral("txt"), QStringLiteral("md")};
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && extensions.contains(name.mid(dot + 1).toLower());
}

// The file's text when it is a readable file of valid UTF-8.
std::optional<QString> readText(const QString& path) {
  if (!QFileInfo(path).isFile()) return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return strictUtf8(file.readAll());
}

}  // namespace

QStringList ExistingSkillEditor::editableFiles(const QString& folder) {
  QStringList names;
  if (!folder.isEmpty())
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
      if (isEditable(name)) names.append(name);
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    if ((a == kDefinition) != (b == kDefinition)) return a == kDefinition;
    return a < b;  // code units, so upper case before lower case
  });
  if (names.isEmpty()) names.append(kDefinition);
  return names;
}

QString ExistingSkillEditor::placeholderFor(const QString& fileName) {
  return QStringLiteral("# 无法读取 ") + fileName + QLatin1Char('\n');
}

QString ExistingSkillEditor::fileIcon(const QString& fileName) {
  const QString extension = fileName.mid(fileName.lastIndexOf(QLatin1Char('.')) + 1).toLower();
  if (extension == QLatin1String("py")) return QStringLiteral("chevron.left.forwardslash.chevron.right");
  if (extension == QLatin1String("sh")) return QStringLiteral("terminal");
  if (extension == QLatin1String("js") || extension == QLatin1String("ts"))
    return QStringLiteral("curlybraces");
  if (extension == QLatin1String("yaml")) return QStringLiteral("doc.badge.gearshape");
  return QStringLiteral("doc.text");
}

ExistingSkillEditor::ExistingSkillEditor(const SkillViewsContext& context, LoadedSkillInfo skill,
                                         std::function<void()> onSave,
                                         std::function<void()> onDelete, QWidget* parent)
    : QWidget(parent),
      context_(context),
      skill_(std::move(skill)),
      onSave_(std::move(onSave)),
      onDelete_(std::move(onDelete)) {
  setObjectName(QStringLiteral("ExistingSkillEditor"));
  // Text and symbols are coloured when built; a theme change recolours them.
  SkillViewColors::followTheme(this, [this] {
    retint(this);
  });
  auto* column = kitColumn(this, {}, 0);

  QHBoxLayout* header = paneHeader(QStringLiteral("puzzlepiece"), 18, 16, skill_.name,
                                   QStringLiteral("用户自建技能"), &nameLabel_);
  deleteButton_ = new KitButton(QStringLiteral("删除技能"), KitButton::Kind::destructive);
  deleteButton_->setButtonSize(KitButton::Size::small);
  connect(deleteButton_, &KitButton::clicked, this, &ExistingSkillEditor::confirmDelete);
  header->addWidget(deleteButton_);
  column->addLayout(header);
  column->addWidget(divider());

  fileBar_ = new QStackedWidget;
  auto* single = new RoundedBox([] { return SkillViewColors::current().controlBackground; }, 0);
  auto* singleRow = kitRow(single, {12, 6, 12, 6}, 6);
  singleRow->addWidget(symbol(QStringLiteral("doc.badge.gearshape"), PaneTone::secondary, 11));
  singleFileName_ = label(kDefinition, monospacedFont(11), PaneTone::secondary);
  singleRow->addWidget(singleFileName_);
  singleRow->addStretch(1);
  fileBar_->addWidget(single);
  tabStrip_ = kitScrollArea(nullptr);
  tabStrip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  fileBar_->addWidget(tabStrip_);
  column->addWidget(fileBar_);
  column->addWidget(divider());

  editor_ = new QPlainTextEdit;
  editor_->setObjectName(QStringLiteral("skillFileText"));
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setFont(monospacedFont(13));
  editor_->setLineWrapMode(QPlainTextEdit::NoWrap);
  column->addWidget(editor_, 1);
  column->addWidget(divider());

  auto* footer = kitRow(nullptr, {12, 12, 12, 12}, 6);
  footer->addWidget(symbol(QStringLiteral("info.circle"), PaneTone::secondary, 12));
  footer->addWidget(
      label(QStringLiteral("修改后重启 De Dirod 生效"), captionFont(), PaneTone::secondary));
  footer->addStretch(1);
  saveButton_ = new KitButton(QStringLiteral("保存"), KitButton::Kind::primary);
  saveButton_->setSymbol(QStringLiteral("square.and.arrow.down"));
  connect(saveButton_, &KitButton::clicked, this, &ExistingSkillEditor::saveFile);
  footer->addWidget(saveButton_);
  column->addLayout(footer);

  loadFiles();
}

QString ExistingSkillEditor::folder() const {
  return SkillsFolder::isSingleComponent(skill_.name) ? SkillsFolder::skillPath(skill_.name)
                                                      : QString();
}

void ExistingSkillEditor::setSkill(const LoadedSkillInfo& skill) {
  const bool renamed = skill.name != skill_.name;
  skill_ = skill;
  if (!renamed) return;
  nameLabel_->setText(skill_.name);
  loadFiles();
}

QString ExistingSkillEditor::fileContent() const {
  return editor_->toPlainText();
}

void ExistingSkillEditor::setFileContent(const QString& text) {
  editor_->setPlainText(text);
}

void ExistingSkillEditor::loadFiles() {
  files_ = editableFiles(folder());
  selectedFile_ = kDefinition;
  loadFile(selectedFile_);
  rebuildFileBar();
}

void ExistingSkillEditor::loadFile(const QString& fileName) {
  const QString base = folder();
  const std::optional<QString> text =
      base.isEmpty() ? std::nullopt : readText(base + QLatin1Char('/') + fileName);
  unreadable_ = !text;
  loadedContent_ = text.value_or(placeholderFor(fileName));
  editor_->setPlainText(loadedContent_);
}

void ExistingSkillEditor::selectFile(const QString& fileName) {
  // Looking at a file writes nothing; only an edit is saved on the way to the next tab.
  if (fileContent() != loadedContent_) write(true);
  selectedFile_ = fileName;
  loadFile(fileName);
  rebuildFileBar();
}

void ExistingSkillEditor::saveFile() {
  if (unreadable_ && fileContent() == loadedContent_) {
    alert(this, QStringLiteral("未保存：无法读取 ") + selectedFile_, QString(),
          QStringLiteral("好的"));
    return;
  }
  write(true);
}

bool ExistingSkillEditor::write(bool announce) {
  const QString base = folder();
  const QString text = fileContent();
  std::optional<QString> failure;
  if (base.isEmpty())
    failure = QStringLiteral("Skill 标识无效");
  else if (unreadable_ && text == loadedContent_)
    // The placeholder of an unreadable file would replace what is there.
    failure = QStringLiteral("无法读取 ") + selectedFile_;
  else
    failure = replaceFileAtomically(base + QLatin1Char('/') + selectedFile_, text.toUtf8(),
                                    {.permissions = std::nullopt, .newFile = AtomicWriteOptions::NewFile::userDefault});
  if (failure) {
    if (announce) alert(this, QStringLiteral("保存失败：") + *failure, QString(), QStringLiteral("好的"));
    return false;
  }
  loadedContent_ = text;
  unreadable_ = false;
  if (onSave_) onSave_();
  if (announce) alert(this, QStringLiteral("已保存，重启 De Dirod 后生效"), QString(), QStringLiteral("好的"));
  return true;
}

void ExistingSkillEditor::confirmDelete() {
  const QString name = skill_.name;
  KitConfirmSheet::ask(
      this,
      {QStringLiteral("确认删除技能「%1」？").arg(name),
       QStringLiteral("将删除 ~/.velto/skills/%1/ 整个目录").arg(name), QStringLiteral("删除"),
       QStringLiteral("取消"), true},
      [self = QPointer(this)](bool confirmed) {
        if (confirmed && self) self->deleteSkill();
      });
}

void ExistingSkillEditor::deleteSkill() {
  if (!SkillsFolder::isSingleComponent(skill_.name)) return;
  if (const std::optional<QString> failure = context_.store.uninstall(skill_.name)) {
    // The skill is still there: say why, and keep it open.
    alert(this, QStringLiteral("删除失败：") + *failure, QString(), QStringLiteral("好的"));
    return;
  }
  if (onDelete_) onDelete_();
}

void ExistingSkillEditor::rebuildFileBar() {
  singleFileName_->setText(selectedFile_);
  tabs_.clear();
  if (files_.size() < 2) {
    if (QWidget* old = tabStrip_->takeWidget()) old->deleteLater();
    fileBar_->setCurrentIndex(0);
    fileBar_->setFixedHeight(fileBar_->currentWidget()->sizeHint().height());
    return;
  }
  auto* strip = new QWidget;
  auto* row = kitRow(strip, {12, 6, 12, 6}, 6);
  for (const QString& name : files_) {
    const bool chosen = name == selectedFile_;
    auto* tab = new RoundedBox(
        [chosen] {
          const SkillViewColors now = SkillViewColors::current();
          return chosen ? now.selectedTab : now.tileFill;
        },
        6);
    tab->setObjectName(QStringLiteral("fileTab"));
    tab->setProperty("fileName", name);
    tab->setProperty("chosen", chosen);
    auto* inside = kitRow(tab, {10, 5, 10, 5}, 4);
    const PaneTone foreground = chosen ? PaneTone::accent : PaneTone::primary;
    inside->addWidget(symbol(fileIcon(name), foreground, 10));
    inside->addWidget(label(name, monospacedFont(11), foreground));
    tab->setOnClick([this, name] { selectFile(name); });
    row->addWidget(tab);
    tabs_.append(tab);
  }
  row->addStretch(1);
  // The old strip goes later: this may run inside a click on one of its tabs.
  if (QWidget* old = tabStrip_->takeWidget()) old->deleteLater();
  tabStrip_->setWidget(strip);
  tabStrip_->setFixedHeight(strip->sizeHint().height());
  fileBar_->setCurrentIndex(1);
  fileBar_->setFixedHeight(strip->sizeHint().height());
}
