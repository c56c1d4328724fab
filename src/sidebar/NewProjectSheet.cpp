#include "sidebar/NewProjectSheet.h"

#include "chat/sessions/ContainerService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "core/LoggedText.h"
#include "sidebar/SidebarPaint.h"
#include "ui/AppFont.h"
#include "ui/Icons.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitPaintedButton.h"
#include "ui/KitTextField.h"
#include "ui/SidebarColors.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QLabel* sheetLabel(const QString& text, qreal size, QFont::Weight weight, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setFont(appFont(size, weight));
  return label;
}

void setInk(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

// A hairline across the sheet in the theme's border colour.
QWidget* sheetDivider(const QColor& colour, QWidget* parent) {
  auto* line = new QWidget(parent);
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, colour);
  line->setPalette(palette);
  return line;
}

// Lays out `row` as `lead`, then `path` taking the width left, then a small text button, which
// it returns.
KitButton* fillPathRow(QWidget* row, QWidget* lead, QLabel* path, const QString& action) {
  QHBoxLayout* layout = kitRow(row, {}, 8);
  layout->addWidget(lead);
  layout->addWidget(path, 1);
  auto* button = new KitButton(action, KitButton::Kind::text, row);
  button->setButtonSize(KitButton::Size::small);
  layout->addWidget(button);
  return button;
}

// A multi-line field of the form at the body size, `height` points tall.
QPlainTextEdit* formTextField(const QString& placeholder, int height, QWidget* parent) {
  auto* field = new QPlainTextEdit(parent);
  field->setPlaceholderText(placeholder);
  field->setFont(appFont(14));
  field->setFixedHeight(height);
  return field;
}

}  // namespace

NewProjectSheet::NewProjectSheet(ContainerService& containers, ThemeManager& theme,
                                 CreateCallback onCreate, QWidget* parent)
    : KitSheet(QStringLiteral("新建项目"),
               {.width = 540,
                .resizesInHeight = true,
                .padding = 0,
                .spacing = 0,
                .modality = Qt::NonModal},
               parent),
      containers_(containers),
      theme_(theme),
      onCreate_(std::move(onCreate)),
      home_(QDir::homePath()) {
  setObjectName(QStringLiteral("NewProjectSheet"));
  const Theme& colours = theme_.currentTheme();
  const bool dark = theme_.isDarkMode();
  setPalette(colours.palette());
  setAutoFillBackground(true);

  QVBoxLayout* column = this->column();

  // Header.
  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 16, 16, 16);
  headerRow->setSpacing(12);
  auto* badge = new KitPaintedButton(
      QSize(38, 38),
      [this](QPainter& p, const KitPaintedButton& b) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(SidebarColors::forDarkMode(theme_.isDarkMode()).projectTint);
        p.drawRoundedRect(QRectF(b.rect()), 10, 10);
        SidebarPaint::paintSymbol(p, QStringLiteral("plus"), QRectF(b.rect()), 15,
                                  theme_.currentTheme().primary);
      },
      header);
  badge->setFixedSize(38, 38);
  badge->setFocusPolicy(Qt::NoFocus);
  badge->setAttribute(Qt::WA_TransparentForMouseEvents);
  headerRow->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(sheetLabel(QStringLiteral("新建项目"), 20, QFont::DemiBold, header));
  auto* explain =
      sheetLabel(QStringLiteral("项目 = 绑定本机一个文件夹。Pelko就地读改里面的文件，不上传。"), 11,
                 QFont::Medium, header);
  explain->setWordWrap(true);
  setInk(explain, colours.textSecondary);
  titles->addWidget(explain);
  headerRow->addLayout(titles, 1);
  auto* close = KitButton::iconButton(QStringLiteral("xmark"), QStringLiteral("关闭"), header);
  close->setButtonSize(KitButton::Size::small);
  connect(close, &KitButton::clicked, this, &QDialog::reject);
  headerRow->addWidget(close, 0, Qt::AlignTop);
  column->addWidget(header);
  column->addWidget(sheetDivider(colours.border, this));

  // The form.
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setMinimumHeight(180);
  scroll->setMaximumHeight(430);
  auto* formWidget = new QWidget(scroll);
  auto* formColumn = new QVBoxLayout(formWidget);
  formColumn->setContentsMargins(16, 16, 16, 16);
  formColumn->setSpacing(16);
  const auto caption = [&](const QString& text, QWidget* parentWidget) {
    auto* label = sheetLabel(text, 10, QFont::DemiBold, parentWidget);
    QFont font = label->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    label->setFont(font);
    setInk(label, colours.textSecondary);
    return label;
  };
  const auto hint = [&](const QString& text, qreal strength, QWidget* parentWidget) {
    auto* label = sheetLabel(text, 11, QFont::Medium, parentWidget);
    setInk(label, withOpacity(colours.textSecondary, strength));
    return label;
  };

  auto* folderGroup = new QVBoxLayout;
  folderGroup->setSpacing(8);
  folderGroup->addWidget(caption(QStringLiteral("项目文件夹"), formWidget));
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(6);
  existingTab_ =
      new KitButton(QStringLiteral("选已有文件夹"), KitButton::Kind::secondary, formWidget);
  newFolderTab_ =
      new KitButton(QStringLiteral("新建文件夹"), KitButton::Kind::secondary, formWidget);
  for (KitButton* tab : {existingTab_, newFolderTab_}) {
    tab->setCheckable(true);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    tabs->addWidget(tab);
  }
  connect(existingTab_, &KitButton::clicked, this,
          [this] { setSource(NewProjectForm::Source::existing); });
  connect(newFolderTab_, &KitButton::clicked, this,
          [this] { setSource(NewProjectForm::Source::newFolder); });
  folderGroup->addLayout(tabs);

  chooseButton_ =
      new KitButton(QStringLiteral("选择一个文件夹…"), KitButton::Kind::secondary, formWidget);
  chooseButton_->setSymbol(QStringLiteral("folder"));
  chooseButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(chooseButton_, &KitButton::clicked, this, &NewProjectSheet::chooseFolder);
  folderGroup->addWidget(chooseButton_);

  pickedRow_ = new QWidget(formWidget);
  pickedRow_->setObjectName(QStringLiteral("pickedRow"));
  auto* pickedSymbol = new QLabel(pickedRow_);
  pickedSymbol->setPixmap(
      Icons::pixmap(QStringLiteral("folder.fill"), colours.primary, 14, devicePixelRatioF()));
  pickedPath_ = sheetLabel(QString(), 11, QFont::Medium, pickedRow_);
  repickButton_ = fillPathRow(pickedRow_, pickedSymbol, pickedPath_, QStringLiteral("重选"));
  connect(repickButton_, &KitButton::clicked, this, &NewProjectSheet::chooseFolder);
  folderGroup->addWidget(pickedRow_);
  previewLabel_ = hint(QString(), 1.0, formWidget);
  samplesLabel_ = hint(QString(), 0.75, formWidget);
  folderGroup->addWidget(previewLabel_);
  folderGroup->addWidget(samplesLabel_);

  parentRow_ = new QWidget(formWidget);
  auto* where = sheetLabel(QStringLiteral("位置"), 11, QFont::Medium, parentRow_);
  where->setFixedWidth(40);
  parentPath_ = hint(QString(), 1.0, parentRow_);
  parentButton_ = fillPathRow(parentRow_, where, parentPath_, QStringLiteral("更改…"));
  connect(parentButton_, &KitButton::clicked, this, &NewProjectSheet::chooseParentDir);
  folderGroup->addWidget(parentRow_);
  willCreate_ = hint(QString(), 0.85, formWidget);
  folderGroup->addWidget(willCreate_);
  notice_ = sheetLabel(QString(), 11, QFont::Medium, formWidget);
  notice_->setWordWrap(true);
  folderGroup->addWidget(notice_);
  formColumn->addLayout(folderGroup);

  auto* nameGroup = new QVBoxLayout;
  nameGroup->setSpacing(4);
  nameGroup->addWidget(caption(QStringLiteral("项目名"), formWidget));
  nameBox_ = new KitTextField(QStringLiteral("项目名"), formWidget);
  nameBox_->setPlaceholderText(QStringLiteral("例如：Q3 财报"));
  nameField_ = nameBox_->lineEdit();
  connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.name = text;
    refresh();
  });
  connect(nameField_, &QLineEdit::returnPressed, this, &NewProjectSheet::create);
  nameGroup->addWidget(nameBox_);
  formColumn->addLayout(nameGroup);

  auto* goalGroup = new QVBoxLayout;
  goalGroup->setSpacing(4);
  goalGroup->addWidget(caption(QStringLiteral("一句话目标（可选）"), formWidget));
  goalField_ = formTextField(
      QStringLiteral("例如：盯住每月门店毛利率，数据以「门店月报.xlsx」为准"), 64, formWidget);
  goalGroup->addWidget(goalField_);
  goalGroup->addWidget(
      hint(QStringLiteral("本项目每个会话开场都会带上这句，不用每次重讲背景。"), 0.85, formWidget));
  formColumn->addLayout(goalGroup);

  auto* notesGroup = new QVBoxLayout;
  notesGroup->setSpacing(4);
  notesToggle_ = new KitButton(QStringLiteral("项目说明（口径 / 禁区 / 输出要求，可跳过）"),
                               KitButton::Kind::text, formWidget);
  notesToggle_->setButtonSize(KitButton::Size::small);
  connect(notesToggle_, &KitButton::clicked, this, [this] {
    showInstructions_ = !showInstructions_;
    refresh();
  });
  notesGroup->addWidget(notesToggle_, 0, Qt::AlignLeft);
  notesField_ = formTextField(
      QStringLiteral("例如：口径以财务口径为准；对外材料不出现门店真实名称。"), 96, formWidget);
  notesGroup->addWidget(notesField_);
  notesHint_ =
      hint(QStringLiteral("留空也行——之后在项目里「项目记忆」面板随时补。"), 0.85, formWidget);
  notesGroup->addWidget(notesHint_);
  formColumn->addLayout(notesGroup);
  formColumn->addStretch();
  scroll->setWidget(formWidget);
  column->addWidget(scroll, 1);

  column->addWidget(sheetDivider(colours.border, this));

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 16, 16, 16);
  footer->setSpacing(8);
  footerHint_ = hint(QString(), 1.0, this);
  footer->addWidget(footerHint_);
  footer->addStretch();
  cancelButton_ = new KitButton(QStringLiteral("取消"), KitButton::Kind::secondary, this);
  connect(cancelButton_, &KitButton::clicked, this, &QDialog::reject);
  footer->addWidget(cancelButton_);
  createButton_ = new KitButton(QStringLiteral("创建项目"), KitButton::Kind::primary, this);
  connect(createButton_, &KitButton::clicked, this, &NewProjectSheet::create);
  footer->addWidget(createButton_);
  column->addLayout(footer);
  Q_UNUSED(dark);

  form_.parentDir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (form_.parentDir.isEmpty()) form_.parentDir = home_;
  refresh();
}

void NewProjectSheet::setHomeFolder(const QString& home) {
  home_ = home;
  refresh();
}

QString NewProjectSheet::home() const {
  return home_;
}

void NewProjectSheet::setSource(NewProjectForm::Source source) {
  preview_.reset();
  form_.switchSource(source);
  if (nameField_->text() != form_.name) nameField_->setText(form_.name);
  createError_.clear();
  refresh();
}

void NewProjectSheet::chooseFolder() {
  std::optional<QString> chosen;
  if (chooser_) {
    chosen = chooser_(false, form_.pickedFolder);
  } else {
    const QString path = QFileDialog::getExistingDirectory(
        this, QStringLiteral("选择一个文件夹作为项目工作目录"), form_.pickedFolder);
    if (!path.isEmpty()) chosen = path;
  }
  if (!chosen) return;
  form_.pickFolder(*chosen);
  nameField_->setText(form_.name);
  createError_.clear();
  loadPreview(*chosen);
  QTimer::singleShot(50, nameField_, [field = nameField_] { field->setFocus(); });
}

void NewProjectSheet::chooseParentDir() {
  std::optional<QString> chosen;
  if (chooser_) {
    chosen = chooser_(true, form_.parentDir);
  } else {
    // A dialog of its own, for the accept button that says where the project goes.
    QFileDialog dialog(this, QStringLiteral("选择新项目文件夹要放在哪个目录下"), form_.parentDir);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("放在这里"));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
      chosen = dialog.selectedFiles().constFirst();
  }
  if (!chosen) return;
  form_.parentDir = *chosen;
  createError_.clear();
  refresh();
}

void NewProjectSheet::loadPreview(const QString& path) {
  const int seq = ++previewSeq_;
  previewing_ = true;
  preview_.reset();
  refresh();
  runInBackground(
      BackgroundPool::ui, this, [path] { return FolderPreview::scan(path); },
      [this, seq](const FolderPreview& result) {
        if (previewSeq_ == seq) {
          preview_ = result;
          previewing_ = false;
          refresh();
        }
        Q_EMIT previewSettled();
      });
}

void NewProjectSheet::create() {
  const QString name = form_.trimmedName();
  const QString folder = form_.targetFolder();
  if (!form_.canCreate(containers_.projects(), home()) || name.isEmpty() || folder.isEmpty())
    return;
  form_.creating = true;
  createError_.clear();
  refresh();
  if (form_.source == NewProjectForm::Source::newFolder && !QDir().mkpath(folder)) {
    // Nothing is registered for a folder that does not exist: the user sees why and may pick
    // another place.
    createError_ = QStringLiteral("无法创建文件夹「") +
                   NewProjectForm::displayPath(folder, home()) +
                   QStringLiteral("」，项目没有创建。换个位置再试。");
    AppLogger::shared().log(
        QStringLiteral("Project"),
        QStringLiteral("建项目失败：无法创建文件夹 ") + LoggedText::path(folder),
        AppLogger::Level::warn);
    form_.creating = false;
    refresh();
    return;
  }
  const ProjectMemoryBoard::Seeded seeded = ProjectMemoryBoard::seedInstructions(
      folder, goalField_->toPlainText(), notesField_->toPlainText());
  AppLogger::shared().log(QStringLiteral("Project"),
                          QStringLiteral("建项目落说明 wrote=") +
                              (seeded.written ? QStringLiteral("true") : QStringLiteral("false")) +
                              QStringLiteral(" file=") + LoggedText::path(seeded.path) +
                              QStringLiteral(" err=") + seeded.error.value_or(QStringLiteral("-")));
  if (onCreate_) onCreate_(name, folder);
  accept();
}

QString NewProjectSheet::footerHintText() const {
  return footerHint_->text();
}

QString NewProjectSheet::previewText() const {
  return previewLabel_->isHidden() ? QString() : previewLabel_->text();
}

QString NewProjectSheet::noticeText() const {
  return notice_->isHidden() ? QString() : notice_->text();
}

bool NewProjectSheet::createEnabled() const {
  return createButton_->isEnabled();
}

void NewProjectSheet::refresh() {
  const bool existing = form_.source == NewProjectForm::Source::existing;
  const bool busy = form_.creating;
  existingTab_->setChecked(existing);
  newFolderTab_->setChecked(!existing);
  existingTab_->setKind(existing ? KitButton::Kind::primary : KitButton::Kind::secondary);
  newFolderTab_->setKind(existing ? KitButton::Kind::secondary : KitButton::Kind::primary);
  existingTab_->setEnabled(!busy);
  newFolderTab_->setEnabled(!busy);
  chooseButton_->setVisible(existing && form_.pickedFolder.isEmpty());
  chooseButton_->setEnabled(!busy);
  pickedRow_->setVisible(existing && !form_.pickedFolder.isEmpty());
  pickedPath_->setText(NewProjectForm::displayPath(form_.pickedFolder, home()));
  repickButton_->setEnabled(!busy);

  QString previewLine;
  if (existing && !form_.pickedFolder.isEmpty()) {
    if (previewing_)
      previewLine = QStringLiteral("正在看这个文件夹里有什么…");
    else if (preview_)
      previewLine = preview_->summaryText();
  }
  previewLabel_->setText(previewLine);
  previewLabel_->setVisible(!previewLine.isEmpty());
  const QString samples =
      existing && preview_ && !previewing_ ? preview_->samplesText() : QString();
  samplesLabel_->setText(samples);
  samplesLabel_->setVisible(!samples.isEmpty());

  parentRow_->setVisible(!existing);
  parentPath_->setText(NewProjectForm::displayPath(form_.parentDir, home()));
  parentButton_->setEnabled(!busy);
  const QString target = form_.targetFolder();
  willCreate_->setVisible(!existing && !target.isEmpty());
  willCreate_->setText(QStringLiteral("将创建 ") + NewProjectForm::displayPath(target, home()));

  QString notice;
  QColor noticeColour;
  const Theme& colours = theme_.currentTheme();
  if (!createError_.isEmpty()) {
    notice = createError_;
    noticeColour = colours.destructive;
  } else if (const auto taken = form_.existingProjectName(containers_.projects(), home())) {
    notice = QStringLiteral("这个文件夹已经是项目「") + *taken +
             QStringLiteral("」。换一个文件夹，或直接去那个项目里开会话。");
    noticeColour = colours.destructive;
  } else if (form_.targetRefused(home())) {
    notice = QStringLiteral("不能把根目录或主目录本身作为项目文件夹，请选一个具体的子文件夹。");
    noticeColour = colours.destructive;
  } else if (form_.targetFolderNotEmpty()) {
    notice = QStringLiteral("这个位置已经有同名文件夹了，创建后会直接用它里面的文件。");
    noticeColour = SidebarColors::forDarkMode(theme_.isDarkMode()).noticeWarning;
  }
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  if (!notice.isEmpty()) setInk(notice_, noticeColour);

  nameField_->setEnabled(!busy);
  goalField_->setEnabled(!busy);
  notesField_->setEnabled(!busy);
  notesToggle_->setSymbol(showInstructions_ ? QStringLiteral("chevron.down")
                                            : QStringLiteral("chevron.right"));
  notesField_->setVisible(showInstructions_);
  notesHint_->setVisible(showInstructions_);
  footerHint_->setText(form_.footerHint(containers_.projects(), home()).value_or(QString()));
  cancelButton_->setEnabled(!busy);
  createButton_->setEnabled(form_.canCreate(containers_.projects(), home()));
  createButton_->setText(busy ? QStringLiteral("创建中") : QStringLiteral("创建项目"));
}
