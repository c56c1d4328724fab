#include "sidebar/NewProjectSheet.h"

#include "chat/sessions/ContainerService.h"
#include "core/AppLogger.h"
#include "core/Background.h"
#include "ui/AppFont.h"
#include "ui/PelkoPillButton.h"
#include "ui/ThemeManager.h"
#include "ui/WithOpacity.h"
#include "workspace/projects/ProjectMemoryBoard.h"

#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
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

QString sheetColor(const QColor& color) {
  return color.name(QColor::HexArgb);
}

}  // namespace

NewProjectSheet::NewProjectSheet(ContainerService& containers, ThemeManager& theme,
                                 CreateCallback onCreate, QWidget* parent)
    : QDialog(parent),
      containers_(containers),
      theme_(theme),
      onCreate_(std::move(onCreate)),
      home_(QDir::homePath()) {
  setObjectName(QStringLiteral("NewProjectSheet"));
  setWindowTitle(QStringLiteral("新建项目"));
  setFixedWidth(540);
  const Theme& colours = theme_.currentTheme();
  const bool dark = theme_.isDarkMode();
  const QString tint = dark ? QStringLiteral("#16303F") : QStringLiteral("#DCEEFB");
  setStyleSheet(QStringLiteral("QDialog#NewProjectSheet { background: %1; } QLabel { color: %2; }")
                    .arg(sheetColor(colours.background), sheetColor(colours.text)));

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // Header.
  auto* header = new QWidget(this);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(16, 16, 16, 16);
  headerRow->setSpacing(12);
  auto* badge = sheetLabel(QStringLiteral("＋"), 17, QFont::Normal, header);
  badge->setFixedSize(38, 38);
  badge->setAlignment(Qt::AlignCenter);
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; color: %2;")
                           .arg(tint, sheetColor(colours.primary)));
  headerRow->addWidget(badge);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(sheetLabel(QStringLiteral("新建项目"), 20, QFont::DemiBold, header));
  auto* explain =
      sheetLabel(QStringLiteral("项目 = 绑定本机一个文件夹。Pelko就地读改里面的文件，不上传。"), 11,
                 QFont::Medium, header);
  explain->setWordWrap(true);
  explain->setStyleSheet(QStringLiteral("color: %1;").arg(sheetColor(colours.textSecondary)));
  titles->addWidget(explain);
  headerRow->addLayout(titles, 1);
  auto* close = new QPushButton(QStringLiteral("✕"), header);
  close->setFlat(true);
  close->setFixedSize(26, 26);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  headerRow->addWidget(close, 0, Qt::AlignTop);
  column->addWidget(header);
  auto* line1 = new QFrame(this);
  line1->setFixedHeight(1);
  line1->setStyleSheet(QStringLiteral("background: %1;").arg(sheetColor(colours.border)));
  column->addWidget(line1);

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
  const QString fieldStyle = QStringLiteral(
                                 "background: %1; border: 1px solid %2; border-radius: 12px; "
                                 "padding: 8px 10px; color: %3;")
                                 .arg(sheetColor(colours.surfaceBackground),
                                      sheetColor(colours.border), sheetColor(colours.text));
  const QString captionStyle =
      QStringLiteral("color: %1; letter-spacing: 0.5px;").arg(sheetColor(colours.textSecondary));
  const auto caption = [&](const QString& text, QWidget* parentWidget) {
    auto* label = sheetLabel(text, 10, QFont::DemiBold, parentWidget);
    label->setStyleSheet(captionStyle);
    return label;
  };

  auto* folderGroup = new QVBoxLayout;
  folderGroup->setSpacing(8);
  folderGroup->addWidget(caption(QStringLiteral("项目文件夹"), formWidget));
  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(0);
  existingTab_ = new QPushButton(QStringLiteral("选已有文件夹"), formWidget);
  newFolderTab_ = new QPushButton(QStringLiteral("新建文件夹"), formWidget);
  const QString tabStyle =
      QStringLiteral(
          "QPushButton { background: %1; color: %2; border: 1px solid %3; padding: 6px; }"
          " QPushButton:checked { background: %4; color: white; border-color: %4; }"
          " QPushButton:disabled { color: %5; }")
          .arg(sheetColor(colours.surfaceBackground), sheetColor(colours.text),
               sheetColor(colours.border), sheetColor(colours.primary),
               sheetColor(withOpacity(colours.text, 0.55)));
  for (QPushButton* tab : {existingTab_, newFolderTab_}) {
    tab->setCheckable(true);
    tab->setFont(appFont(12, QFont::Medium));
    tab->setStyleSheet(tabStyle);
    tabs->addWidget(tab);
  }
  connect(existingTab_, &QPushButton::clicked, this,
          [this] { setSource(NewProjectForm::Source::existing); });
  connect(newFolderTab_, &QPushButton::clicked, this,
          [this] { setSource(NewProjectForm::Source::newFolder); });
  folderGroup->addLayout(tabs);

  chooseButton_ = new QPushButton(QStringLiteral("选择一个文件夹…"), formWidget);
  chooseButton_->setFixedHeight(40);
  chooseButton_->setFont(appFont(13, QFont::Medium));
  chooseButton_->setStyleSheet(
      QStringLiteral("text-align: left; padding: 0 12px; color: %1; background: %2; border: 1px "
                     "dashed %3; border-radius: 12px;")
          .arg(sheetColor(colours.primary), sheetColor(withOpacity(QColor(tint), 0.5)),
               sheetColor(withOpacity(colours.primary, 0.45))));
  connect(chooseButton_, &QPushButton::clicked, this, &NewProjectSheet::chooseFolder);
  folderGroup->addWidget(chooseButton_);

  pickedRow_ = new QWidget(formWidget);
  pickedRow_->setFixedHeight(40);
  pickedRow_->setObjectName(QStringLiteral("pickedRow"));
  pickedRow_->setStyleSheet(
      QStringLiteral(
          "QWidget#pickedRow { background: %1; border: 1px solid %2; border-radius: 12px; }")
          .arg(sheetColor(colours.surfaceBackground), sheetColor(colours.border)));
  auto* pickedLayout = new QHBoxLayout(pickedRow_);
  pickedLayout->setContentsMargins(12, 0, 12, 0);
  pickedLayout->setSpacing(8);
  pickedPath_ = sheetLabel(QString(), 11, QFont::Medium, pickedRow_);
  pickedLayout->addWidget(pickedPath_, 1);
  repickButton_ = new QPushButton(QStringLiteral("重选"), pickedRow_);
  repickButton_->setFlat(true);
  repickButton_->setFont(appFont(11, QFont::Medium));
  connect(repickButton_, &QPushButton::clicked, this, &NewProjectSheet::chooseFolder);
  pickedLayout->addWidget(repickButton_);
  folderGroup->addWidget(pickedRow_);
  previewLabel_ = sheetLabel(QString(), 11, QFont::Medium, formWidget);
  previewLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(sheetColor(colours.textSecondary)));
  samplesLabel_ = sheetLabel(QString(), 11, QFont::Medium, formWidget);
  samplesLabel_->setStyleSheet(
      QStringLiteral("color: %1;").arg(sheetColor(withOpacity(colours.textSecondary, 0.75))));
  folderGroup->addWidget(previewLabel_);
  folderGroup->addWidget(samplesLabel_);

  parentRow_ = new QWidget(formWidget);
  auto* parentLayout = new QHBoxLayout(parentRow_);
  parentLayout->setContentsMargins(0, 0, 0, 0);
  parentLayout->setSpacing(8);
  auto* where = sheetLabel(QStringLiteral("位置"), 11, QFont::Medium, parentRow_);
  where->setFixedWidth(40);
  parentLayout->addWidget(where);
  parentPath_ = sheetLabel(QString(), 11, QFont::Medium, parentRow_);
  parentPath_->setStyleSheet(QStringLiteral("color: %1;").arg(sheetColor(colours.textSecondary)));
  parentLayout->addWidget(parentPath_, 1);
  parentButton_ = new QPushButton(QStringLiteral("更改…"), parentRow_);
  parentButton_->setFlat(true);
  parentButton_->setFont(appFont(11, QFont::Medium));
  connect(parentButton_, &QPushButton::clicked, this, &NewProjectSheet::chooseParentDir);
  parentLayout->addWidget(parentButton_);
  folderGroup->addWidget(parentRow_);
  willCreate_ = sheetLabel(QString(), 11, QFont::Medium, formWidget);
  willCreate_->setStyleSheet(
      QStringLiteral("color: %1;").arg(sheetColor(withOpacity(colours.textSecondary, 0.85))));
  folderGroup->addWidget(willCreate_);
  notice_ = sheetLabel(QString(), 11, QFont::Medium, formWidget);
  notice_->setWordWrap(true);
  folderGroup->addWidget(notice_);
  formColumn->addLayout(folderGroup);

  auto* nameGroup = new QVBoxLayout;
  nameGroup->setSpacing(4);
  nameGroup->addWidget(caption(QStringLiteral("项目名"), formWidget));
  nameField_ = new QLineEdit(formWidget);
  nameField_->setPlaceholderText(QStringLiteral("例如：Q3 财报"));
  nameField_->setFont(appFont(14));
  nameField_->setStyleSheet(QStringLiteral("QLineEdit { %1 } QLineEdit:focus { border-color: %2; }")
                                .arg(fieldStyle, sheetColor(colours.primary)));
  connect(nameField_, &QLineEdit::textEdited, this, [this](const QString& text) {
    form_.name = text;
    refresh();
  });
  connect(nameField_, &QLineEdit::returnPressed, this, &NewProjectSheet::create);
  nameGroup->addWidget(nameField_);
  formColumn->addLayout(nameGroup);

  auto* goalGroup = new QVBoxLayout;
  goalGroup->setSpacing(4);
  goalGroup->addWidget(caption(QStringLiteral("一句话目标（可选）"), formWidget));
  goalField_ = new QPlainTextEdit(formWidget);
  goalField_->setPlaceholderText(
      QStringLiteral("例如：盯住每月门店毛利率，数据以「门店月报.xlsx」为准"));
  goalField_->setFont(appFont(14));
  goalField_->setFixedHeight(64);
  goalField_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle));
  goalGroup->addWidget(goalField_);
  auto* goalHint = sheetLabel(QStringLiteral("本项目每个会话开场都会带上这句，不用每次重讲背景。"),
                              11, QFont::Medium, formWidget);
  goalHint->setStyleSheet(
      QStringLiteral("color: %1;").arg(sheetColor(withOpacity(colours.textSecondary, 0.85))));
  goalGroup->addWidget(goalHint);
  formColumn->addLayout(goalGroup);

  auto* notesGroup = new QVBoxLayout;
  notesGroup->setSpacing(4);
  notesToggle_ =
      new QPushButton(QStringLiteral("›  项目说明（口径 / 禁区 / 输出要求，可跳过）"), formWidget);
  notesToggle_->setFlat(true);
  notesToggle_->setFont(appFont(11, QFont::Medium));
  notesToggle_->setStyleSheet(
      QStringLiteral("text-align: left; color: %1;").arg(sheetColor(colours.textSecondary)));
  connect(notesToggle_, &QPushButton::clicked, this, [this] {
    showInstructions_ = !showInstructions_;
    refresh();
  });
  notesGroup->addWidget(notesToggle_);
  notesField_ = new QPlainTextEdit(formWidget);
  notesField_->setPlaceholderText(
      QStringLiteral("例如：口径以财务口径为准；对外材料不出现门店真实名称。"));
  notesField_->setFont(appFont(14));
  notesField_->setFixedHeight(96);
  notesField_->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(fieldStyle));
  notesGroup->addWidget(notesField_);
  notesHint_ = sheetLabel(QStringLiteral("留空也行——之后在项目里「项目记忆」面板随时补。"), 11,
                          QFont::Medium, formWidget);
  notesHint_->setStyleSheet(
      QStringLiteral("color: %1;").arg(sheetColor(withOpacity(colours.textSecondary, 0.85))));
  notesGroup->addWidget(notesHint_);
  formColumn->addLayout(notesGroup);
  formColumn->addStretch();
  scroll->setWidget(formWidget);
  column->addWidget(scroll, 1);

  auto* line2 = new QFrame(this);
  line2->setFixedHeight(1);
  line2->setStyleSheet(QStringLiteral("background: %1;").arg(sheetColor(colours.border)));
  column->addWidget(line2);

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(16, 16, 16, 16);
  footer->setSpacing(8);
  footerHint_ = sheetLabel(QString(), 11, QFont::Medium, this);
  footerHint_->setStyleSheet(QStringLiteral("color: %1;").arg(sheetColor(colours.textSecondary)));
  footer->addWidget(footerHint_);
  footer->addStretch();
  cancelButton_ =
      new PelkoPillButton(QStringLiteral("取消"), PelkoPillButtonStyle::Kind::ghost, this);
  connect(cancelButton_, &QAbstractButton::clicked, this, &QDialog::reject);
  footer->addWidget(cancelButton_);
  createButton_ =
      new PelkoPillButton(QStringLiteral("创建项目"), PelkoPillButtonStyle::Kind::primary, this);
  connect(createButton_, &QAbstractButton::clicked, this, &NewProjectSheet::create);
  footer->addWidget(createButton_);
  column->addLayout(footer);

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
    AppLogger::shared().log(QStringLiteral("Project"),
                            QStringLiteral("建项目失败：无法创建文件夹 ") + folder,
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
                              QStringLiteral(" file=") + seeded.path + QStringLiteral(" err=") +
                              seeded.error.value_or(QStringLiteral("-")));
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
  if (!createError_.isEmpty()) {
    notice = createError_;
    noticeColour = QColor(0xE5, 0x48, 0x4D);
  } else if (const auto taken = form_.existingProjectName(containers_.projects(), home())) {
    notice = QStringLiteral("这个文件夹已经是项目「") + *taken +
             QStringLiteral("」。换一个文件夹，或直接去那个项目里开会话。");
    noticeColour = QColor(0xE5, 0x48, 0x4D);
  } else if (form_.targetRefused(home())) {
    notice = QStringLiteral("不能把根目录或主目录本身作为项目文件夹，请选一个具体的子文件夹。");
    noticeColour = QColor(0xE5, 0x48, 0x4D);
  } else if (form_.targetFolderNotEmpty()) {
    notice = QStringLiteral("这个位置已经有同名文件夹了，创建后会直接用它里面的文件。");
    noticeColour = QColor(0xC0, 0x7D, 0x16);
  }
  notice_->setText(notice);
  notice_->setVisible(!notice.isEmpty());
  if (!notice.isEmpty())
    notice_->setStyleSheet(
        QStringLiteral("color: %1; background: %2; border-radius: 8px; padding: 8px;")
            .arg(sheetColor(noticeColour), sheetColor(withOpacity(noticeColour, 0.08))));

  nameField_->setEnabled(!busy);
  goalField_->setEnabled(!busy);
  notesField_->setEnabled(!busy);
  notesToggle_->setText((showInstructions_ ? QStringLiteral("⌄  ") : QStringLiteral("›  ")) +
                        QStringLiteral("项目说明（口径 / 禁区 / 输出要求，可跳过）"));
  notesField_->setVisible(showInstructions_);
  notesHint_->setVisible(showInstructions_);
  footerHint_->setText(form_.footerHint(containers_.projects(), home()).value_or(QString()));
  cancelButton_->setEnabled(!busy);
  createButton_->setEnabled(form_.canCreate(containers_.projects(), home()));
  createButton_->setText(busy ? QStringLiteral("创建中") : QStringLiteral("创建项目"));
}
