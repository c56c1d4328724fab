#include "features/pattern/PatternFormColumn.h"

#include "core/Guarded.h"
#include "core/TrimSpacesAndTabs.h"
#include "features/pattern/PatternCenterViewModel.h"
#include "features/pattern/PatternUnits.h"
#include "features/pattern/PatternViewKit.h"
#include "ui/AppFont.h"
#include "ui/KitButton.h"
#include "ui/KitLayout.h"
#include "ui/KitTextField.h"
#include "ui/SpinnerView.h"
#include "ui/Theme.h"
#include "ui/ThemeManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

namespace {

QVBoxLayout* stackIn(QWidget* widget, int spacing) {
  auto* stack = kitColumn(widget, {}, spacing);
  return stack;
}

KitButton* smallButton(const QString& text, KitButton::Kind kind, QWidget* parent) {
  auto* button = new KitButton(text, kind, parent);
  button->setButtonSize(KitButton::Size::small);
  return button;
}

}  // namespace

PatternFormColumn::PatternFormColumn(PatternCenterViewModel& model, ThemeManager& theme,
                                     QWidget* parent)
    : QScrollArea(parent), model_(model), theme_(theme) {
  setMinimumWidth(narrowWidth);
  setMaximumWidth(width);
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  using VM = PatternCenterViewModel;
  for (auto signal : {&VM::isLoadingSchemaChanged, &VM::schemaChanged, &VM::standardSizesChanged,
                      &VM::profilesChanged})
    connect(&model_, signal, this, &PatternFormColumn::rebuild);
  for (auto signal : {&VM::measurementsCmChanged, &VM::optionNumbersChanged,
                      &VM::optionBoolsChanged, &VM::optionStringsChanged})
    connect(&model_, signal, this, &PatternFormColumn::refreshValues);
  for (auto signal : {&VM::isDraftingChanged, &VM::svgChanged, &VM::paginateChanged})
    connect(&model_, signal, this, &PatternFormColumn::refreshActions);
  connect(&model_, &VM::errorTextChanged, this, &PatternFormColumn::refreshError);
  connect(&theme_, &ThemeManager::themeChanged, this, &PatternFormColumn::rebuild);
  rebuild();
}

QSize PatternFormColumn::sizeHint() const {
  return {width, QScrollArea::sizeHint().height()};
}

std::pair<double, double> PatternFormColumn::sliderRange(const PatternOption& option) {
  const double lower = option.min.value_or(0);
  return {lower, std::max(option.max.value_or(100), lower + 1)};
}

double PatternFormColumn::sliderStep(const QString& type) {
  return type == QLatin1String("count") ? 1 : 0.5;
}

QString PatternFormColumn::optionValueText(double value, const QString& type) {
  QString unit;
  if (type == QLatin1String("pct")) unit = QStringLiteral("%");
  if (type == QLatin1String("deg")) unit = QStringLiteral("°");
  if (type == QLatin1String("mm")) unit = QStringLiteral("mm");
  return PatternUnits::figure(value) + unit;
}

QLabel* PatternFormColumn::sectionTitle(const QString& text, QWidget* parent) {
  auto* title = kitLabel(text, appFont(13, QFont::DemiBold), {}, parent);
  kitSetTextColour(title, theme_.currentTheme().text);
  return title;
}

QLabel* PatternFormColumn::hint(const QString& text, QWidget* parent) {
  auto* label = kitLabel(text, appFont(11), {}, parent, true);
  kitSetTextColour(label, theme_.currentTheme().textSecondary);
  return label;
}

void PatternFormColumn::rebuild() {
  measurementEdits_.clear();
  sliders_.clear();
  sliderValues_.clear();
  switches_.clear();
  pickers_.clear();
  paperButtons_.clear();
  sizeButtons_.clear();
  profileChips_.clear();
  generate_ = export_ = saveToggle_ = saveProfile_ = nullptr;
  drafting_ = nullptr;
  nameField_ = nullptr;
  fullSizeNote_ = nullptr;
  // The old form goes once the new one stands: one of its buttons may be what asked.
  if (QWidget* old = takeWidget()) old->deleteLater();

  content_ = new QWidget;
  auto* column = stackIn(content_, 16);
  column->setContentsMargins(16, 16, 16, 16);
  if (model_.isLoadingSchema()) {
    auto* loading = new QWidget(content_);
    auto* row = new QHBoxLayout(loading);
    row->setContentsMargins(0, 24, 0, 0);
    row->addStretch();
    row->addWidget(new SpinnerView(14, theme_.currentTheme().textSecondary, loading));
    row->addWidget(hint(QStringLiteral("加载参数…"), loading));
    row->addStretch();
    column->addWidget(loading);
  } else if (const std::optional<PatternSchema>& schema = model_.schema()) {
    column->addWidget(profilesSection());
    column->addWidget(sizesSection());
    column->addWidget(measurementList(schema->required, QStringLiteral("必填测量（cm）")));
    if (!schema->optional.isEmpty())
      column->addWidget(disclosure(QStringLiteral("可选测量（%1）").arg(schema->optional.size()),
                                   model_.showOptional(), measurementList(schema->optional, {}),
                                   [this](bool open) { model_.setShowOptional(open); }));
    if (!schema->tunableOptions().isEmpty()) column->addWidget(optionsSection());
    column->addWidget(actionSection());
  }
  error_ = kitLabel({}, appFont(12), {}, content_, true);
  error_->setObjectName(QStringLiteral("errorLine"));
  kitSetTextColour(error_, theme_.currentTheme().destructive);
  column->addWidget(error_);
  column->addStretch();
  setWidget(content_);
  refreshValues();
  refreshActions();
  refreshError();
}

QWidget* PatternFormColumn::profilesSection() {
  auto* section = new QWidget(content_);
  auto* stack = stackIn(section, 8);
  auto* header = new QHBoxLayout;
  header->addWidget(sectionTitle(QStringLiteral("量体档案"), section));
  header->addStretch();
  saveToggle_ = smallButton(QStringLiteral("存为档案"), KitButton::Kind::text, section);
  saveToggle_->setSymbol(QStringLiteral("square.and.arrow.down"));
  connect(saveToggle_, &QAbstractButton::clicked, this, [this] {
    newProfileName_.clear();
    showSaveField_ = !showSaveField_;
    rebuild();
  });
  header->addWidget(saveToggle_);
  stack->addLayout(header);

  if (model_.profiles().isEmpty()) {
    stack->addWidget(
        hint(QStringLiteral("还没有量体档案。填好测量值后点「存为档案」，下次任何款式一键复用。"),
             section));
  } else {
    auto* strip = kitScrollArea(section);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->viewport()->setAutoFillBackground(false);
    auto* chips = new QWidget;
    auto* row = kitRow(chips, {}, 4);
    for (const PatternProfile& profile : model_.profiles()) {
      auto* chip = smallButton(profile.name, KitButton::Kind::secondary, chips);
      connect(chip, &QAbstractButton::clicked, this,
              [this, profile] { model_.applyProfile(profile); });
      row->addWidget(chip);
      profileChips_.append(chip);
    }
    row->addStretch();
    strip->setWidget(chips);
    strip->setFixedHeight(chips->sizeHint().height());
    stack->addWidget(strip);
  }

  if (showSaveField_) {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    nameField_ = new KitTextField(QStringLiteral("档案名"), section);
    nameField_->setPlaceholderText(QStringLiteral("档案名（如：我的 / 老婆的）"));
    nameField_->setText(newProfileName_);
    saveProfile_ = smallButton(QStringLiteral("保存"), KitButton::Kind::primary, section);
    const auto enableSave = [this] {
      saveProfile_->setEnabled(!trimmedSpacesAndTabs(newProfileName_).isEmpty() &&
                               !model_.savingProfile());
    };
    enableSave();
    connect(nameField_, &KitTextField::textChanged, this, [this, enableSave](const QString& text) {
      newProfileName_ = text;
      enableSave();
    });
    connect(&model_, &PatternCenterViewModel::savingProfileChanged, saveProfile_, enableSave);
    connect(saveProfile_, &QAbstractButton::clicked, this, [this] {
      model_.saveProfile(newProfileName_, guarded(this, [this] {
                           showSaveField_ = false;
                           rebuild();
                         }));
    });
    row->addWidget(nameField_, 1);
    row->addWidget(saveProfile_);
    stack->addLayout(row);
  }
  return section;
}

QWidget* PatternFormColumn::sizesSection() {
  auto* section = new QWidget(content_);
  auto* stack = stackIn(section, 8);
  stack->addWidget(sectionTitle(QStringLiteral("标准码起步"), section));
  if (const std::optional<PatternStandardSizes>& chart = model_.standardSizes()) {
    for (const PatternStandardSizeGroup& group : chart->groups) {
      auto* row = new QHBoxLayout;
      row->setSpacing(4);
      auto* label = kitLabel(group.label, appFont(12), {}, section);
      kitSetTextColour(label, theme_.currentTheme().textSecondary);
      label->setFixedWidth(20);
      row->addWidget(label);
      for (const PatternStandardSize& size : group.sizes) {
        auto* button = smallButton(size.size, KitButton::Kind::secondary, section);
        connect(button, &QAbstractButton::clicked, this,
                [this, size] { model_.applyStandardSize(size); });
        row->addWidget(button);
        sizeButtons_.append(button);
      }
      row->addStretch();
      stack->addLayout(row);
    }
  }
  stack->addWidget(hint(QStringLiteral("选一个标准码预填，再微调即可"), section));
  return section;
}

QWidget* PatternFormColumn::measurementList(const QList<PatternMeasurementField>& fields,
                                            const QString& title) {
  auto* list = new QWidget(content_);
  auto* stack = stackIn(list, 8);
  if (!title.isEmpty()) stack->addWidget(sectionTitle(title, list));
  for (const PatternMeasurementField& field : fields) {
    auto* row = new QHBoxLayout;
    auto* label = kitLabel(field.label, appFont(12), {}, list);
    kitSetTextColour(label, theme_.currentTheme().text);
    label->setMaximumWidth(150);
    auto* edit = new QLineEdit(list);
    edit->setPlaceholderText(QStringLiteral("cm"));
    edit->setFixedWidth(90);
    edit->setAccessibleName(field.label);
    const QString key = field.key;
    connect(edit, &QLineEdit::textEdited, this,
            [this, key](const QString& text) { model_.setMeasurement(key, text); });
    measurementEdits_.insert(key, edit);
    // The label takes up to 150 points and gives way first in a narrow column.
    row->addWidget(label, 1);
    row->addWidget(edit);
    row->addStretch();
    stack->addLayout(row);
  }
  return list;
}

QWidget* PatternFormColumn::disclosure(const QString& title, bool expanded, QWidget* content,
                                       std::function<void(bool)> toggled) {
  auto* group = new QWidget(content_);
  auto* stack = stackIn(group, 4);
  auto* head = new KitButton(title, KitButton::Kind::text, group);
  head->setFont(appFont(13, QFont::Medium));
  head->setSymbol(expanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
  head->setObjectName(QStringLiteral("disclosure"));
  stack->addWidget(head, 0, Qt::AlignLeft);
  content->setParent(group);
  content->setVisible(expanded);
  stack->addWidget(content);
  connect(head, &QAbstractButton::clicked, this, [head, content, toggled] {
    const bool open = !content->isVisible();
    content->setVisible(open);
    head->setSymbol(open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"));
    toggled(open);
  });
  return group;
}

QWidget* PatternFormColumn::optionsSection() {
  auto* section = new QWidget(content_);
  auto* stack = stackIn(section, 12);
  auto* header = new QHBoxLayout;
  header->addWidget(sectionTitle(QStringLiteral("版型微调"), section));
  header->addStretch();
  auto* reset = smallButton(QStringLiteral("恢复默认"), KitButton::Kind::text, section);
  connect(reset, &QAbstractButton::clicked, this, [this] { model_.resetOptionDefaults(); });
  header->addWidget(reset);
  stack->addLayout(header);
  for (const auto& [label, options] : model_.basicOptionGroups()) {
    auto* group = new QWidget(section);
    auto* groupStack = stackIn(group, 8);
    auto* heading = kitLabel(label, appFont(11, QFont::DemiBold), {}, group);
    kitSetTextColour(heading, theme_.currentTheme().textSecondary);
    groupStack->addWidget(heading);
    for (const PatternOption& option : options) groupStack->addWidget(optionControl(option));
    stack->addWidget(group);
  }
  const QList<PatternOption> advanced = model_.advancedOptions();
  if (!advanced.isEmpty()) {
    auto* content = new QWidget;
    auto* advancedStack = stackIn(content, 8);
    advancedStack->setContentsMargins(0, 4, 0, 0);
    for (const PatternOption& option : advanced) advancedStack->addWidget(optionControl(option));
    auto* group = disclosure(QStringLiteral("高级参数（%1）").arg(advanced.size()),
                             model_.showAdvancedOptions(), content,
                             [this](bool open) { model_.setShowAdvancedOptions(open); });
    group->setParent(section);
    stack->addWidget(group);
  }
  stack->addWidget(hint(QStringLiteral("调好参数后点「生成纸样」生效"), section));
  return section;
}

QWidget* PatternFormColumn::optionControl(const PatternOption& option) {
  auto* control = new QWidget(content_);
  const QString name = option.name;
  if (option.type == QLatin1String("bool")) {
    auto* row = stackIn(control, 0);
    auto* toggle = new QCheckBox(option.label, control);
    toggle->setFont(appFont(12));
    connect(toggle, &QCheckBox::toggled, this,
            [this, name](bool on) { model_.setOptionBool(name, on); });
    switches_.insert(name, toggle);
    row->addWidget(toggle);
    return control;
  }
  if (option.type == QLatin1String("list")) {
    auto* row = new QHBoxLayout(control);
    row->setContentsMargins(0, 0, 0, 0);
    auto* label = kitLabel(option.label, appFont(12), {}, control);
    kitSetTextColour(label, theme_.currentTheme().text);
    row->addWidget(label, 1);
    auto* picker = new QComboBox(control);
    picker->setFixedWidth(120);
    picker->addItems(option.list.value_or(QStringList()));
    picker->setAccessibleName(option.label);
    PatternViewKit::scrollPastUnlessFocused(picker);
    connect(picker, &QComboBox::activated, this, [this, name, picker](int index) {
      model_.setOptionString(name, picker->itemText(index));
    });
    pickers_.insert(name, picker);
    row->addWidget(picker);
    return control;
  }
  // A number: the slider moves in whole steps of an integer track, scaled to the option's step.
  auto* stack = stackIn(control, 2);
  auto* head = new QHBoxLayout;
  auto* label = kitLabel(option.label, appFont(12), {}, control);
  kitSetTextColour(label, theme_.currentTheme().text);
  auto* value = kitLabel({}, appFont(11, QFont::Medium), {}, control);
  kitSetTextColour(value, theme_.currentTheme().textSecondary);
  head->addWidget(label);
  head->addStretch();
  head->addWidget(value);
  stack->addLayout(head);
  const auto [lower, upper] = sliderRange(option);
  const double scale = 1 / sliderStep(option.type);
  auto* slider = new QSlider(Qt::Horizontal, control);
  slider->setRange(int(std::lround(lower * scale)), int(std::lround(upper * scale)));
  slider->setProperty("scale", scale);
  slider->setProperty("lower", lower);
  slider->setAccessibleName(option.label);
  PatternViewKit::scrollPastUnlessFocused(slider);
  const QString type = option.type;
  connect(slider, &QSlider::valueChanged, this,
          [this, name, scale](int position) { model_.setOptionNumber(name, position / scale); });
  value->setProperty("type", type);
  sliders_.insert(name, slider);
  sliderValues_.insert(name, value);
  stack->addWidget(slider);
  return control;
}

QWidget* PatternFormColumn::actionSection() {
  auto* section = new QWidget(content_);
  auto* stack = stackIn(section, 8);
  stack->addWidget(PatternViewKit::divider(Qt::Horizontal, section));
  auto* paper = new QHBoxLayout;
  paper->setSpacing(4);
  auto* paperLabel = kitLabel(QStringLiteral("打印分页"), appFont(12), {}, section);
  kitSetTextColour(paperLabel, theme_.currentTheme().text);
  paperLabel->setFixedWidth(60);
  paper->addWidget(paperLabel);
  for (const QString& choice : PatternCenterViewModel::papers) {
    auto* button = smallButton(choice, KitButton::Kind::secondary, section);
    connect(button, &QAbstractButton::clicked, this,
            [this, choice] { model_.setPaginate(choice); });
    paper->addWidget(button, 1);
    paperButtons_.append(button);
  }
  stack->addLayout(paper);

  generate_ = new KitButton(QStringLiteral("生成纸样"), KitButton::Kind::primary, section);
  connect(generate_, &QAbstractButton::clicked, this, [this] {
    if (model_.canDraft()) model_.draft();
  });
  stack->addWidget(generate_);
  drafting_ = new SpinnerView(12, generate_->currentLook().text, generate_);
  drafting_->hide();
  export_ = new KitButton(QStringLiteral("导出纸样（SVG）"), KitButton::Kind::secondary, section);
  export_->setSymbol(QStringLiteral("square.and.arrow.down"));
  connect(export_, &QAbstractButton::clicked, this, [this] {
    if (model_.svg()) Q_EMIT exportRequested();
  });
  stack->addWidget(export_);
  for (KitButton* wide : {generate_, export_})
    wide->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  fullSizeNote_ =
      hint(QStringLiteral("SVG 为 1:1 原寸，打印时选「实际大小 / 100%」即按身体尺寸出图"), section);
  stack->addWidget(fullSizeNote_);
  return section;
}

void PatternFormColumn::refreshValues() {
  for (auto it = measurementEdits_.begin(); it != measurementEdits_.end(); ++it) {
    const QString text = model_.measurementsCm().value(it.key());
    if (it.value()->text() != text) it.value()->setText(text);
  }
  for (auto it = switches_.begin(); it != switches_.end(); ++it) {
    const QSignalBlocker quiet(it.value());
    it.value()->setChecked(model_.optionBools().value(it.key(), false));
  }
  for (auto it = pickers_.begin(); it != pickers_.end(); ++it) {
    const QSignalBlocker quiet(it.value());
    const auto shown = model_.optionStrings().constFind(it.key());
    it.value()->setCurrentIndex(
        shown == model_.optionStrings().constEnd() ? 0 : it.value()->findText(*shown));
  }
  for (auto it = sliders_.begin(); it != sliders_.end(); ++it) {
    QSlider* slider = it.value();
    const double scale = slider->property("scale").toDouble();
    const auto stored = model_.optionNumbers().constFind(it.key());
    const double shown = stored == model_.optionNumbers().constEnd()
                             ? slider->property("lower").toDouble()
                             : *stored;
    {
      // Set without writing back: a default outside the range stays as it is.
      const QSignalBlocker quiet(slider);
      slider->setValue(int(std::lround(shown * scale)));
    }
    QLabel* value = sliderValues_.value(it.key());
    value->setText(optionValueText(model_.optionNumbers().value(it.key(), 0),
                                   value->property("type").toString()));
  }
  refreshActions();
}

void PatternFormColumn::refreshActions() {
  if (!generate_) return;
  generate_->setText(model_.isDrafting() ? QStringLiteral("生成中…") : QStringLiteral("生成纸样"));
  generate_->setEnabled(model_.canDraft());
  // The small spinner stands just before the centred "生成中…".
  drafting_->setColor(generate_->currentLook().text);
  drafting_->setVisible(model_.isDrafting());
  const int textWidth = generate_->fontMetrics().horizontalAdvance(generate_->text());
  drafting_->move((generate_->width() - textWidth) / 2 - drafting_->width() - 6,
                  (generate_->height() - drafting_->height()) / 2);
  export_->setEnabled(model_.svg().has_value());
  fullSizeNote_->setVisible(model_.svg().has_value());
  for (KitButton* button : paperButtons_)
    button->setKind(button->text() == model_.paginate() ? KitButton::Kind::primary
                                                        : KitButton::Kind::secondary);
}

void PatternFormColumn::refreshError() {
  if (!error_) return;
  error_->setText(model_.errorText().value_or(QString()));
  error_->setVisible(model_.errorText().has_value());
}
