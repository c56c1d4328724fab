#pragma once

#include "features/pattern/PatternRecords.h"

#include <QMap>
#include <QScrollArea>

class KitButton;
class KitTextField;
class PatternCenterViewModel;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSlider;
class QVBoxLayout;
class SpinnerView;
class ThemeManager;

// The pattern page's middle column: the measurement profiles, the standard sizes, the required
// and optional measurements, the option tuning and the actions (paper, generate, export), with
// the error line at its foot. Inputs write the view model at once; nothing is drawn until the
// generate button or a paper change asks for it.
class PatternFormColumn : public QScrollArea {
  Q_OBJECT

 public:
  static constexpr int width = 340;
  // Where the page is tight the column gives up to 60 points; its rows are made to fit.
  static constexpr int narrowWidth = 280;

  PatternFormColumn(PatternCenterViewModel& model, ThemeManager& theme, QWidget* parent = nullptr);

  QSize sizeHint() const override;

  // The slider's range for a numeric option: min (else 0) to max (else 100), at least one wide.
  static std::pair<double, double> sliderRange(const PatternOption& option);
  // 0.5 for every numeric type but "count" (1).
  static double sliderStep(const QString& type);
  // The value beside a slider with its unit: "4mm", "2.5%", "90°", "3".
  static QString optionValueText(double value, const QString& type);

  KitButton* generateButton() const { return generate_; }
  KitButton* exportButton() const { return export_; }
  KitButton* saveProfileToggle() const { return saveToggle_; }
  KitButton* saveProfileButton() const { return saveProfile_; }
  KitTextField* profileNameField() const { return nameField_; }
  QLineEdit* measurementField(const QString& key) const { return measurementEdits_.value(key); }
  QSlider* optionSlider(const QString& name) const { return sliders_.value(name); }
  QLabel* optionValueLabel(const QString& name) const { return sliderValues_.value(name); }
  QComboBox* optionPicker(const QString& name) const { return pickers_.value(name); }
  QList<KitButton*> paperButtons() const { return paperButtons_; }
  QList<KitButton*> sizeButtons() const { return sizeButtons_; }
  QList<KitButton*> profileChips() const { return profileChips_; }
  QLabel* errorLabel() const { return error_; }
  SpinnerView* draftingSpinner() const { return drafting_; }

 Q_SIGNALS:
  // The export button was pressed while a pattern is shown.
  void exportRequested();

 private:
  void rebuild();
  QWidget* profilesSection();
  QWidget* sizesSection();
  QWidget* measurementList(const QList<PatternMeasurementField>& fields, const QString& title);
  QWidget* disclosure(const QString& title, bool expanded, QWidget* content,
                      std::function<void(bool)> toggled);
  QWidget* optionsSection();
  QWidget* optionControl(const PatternOption& option);
  QWidget* actionSection();
  void refreshValues();
  void refreshActions();
  void refreshError();
  QLabel* sectionTitle(const QString& text, QWidget* parent);
  QLabel* hint(const QString& text, QWidget* parent);

  PatternCenterViewModel& model_;
  ThemeManager& theme_;
  QWidget* content_ = nullptr;
  QLabel* error_ = nullptr;
  // View state of the profile name row.
  bool showSaveField_ = false;
  QString newProfileName_;

  KitButton* generate_ = nullptr;
  SpinnerView* drafting_ = nullptr;
  KitButton* export_ = nullptr;
  QLabel* fullSizeNote_ = nullptr;
  KitButton* saveToggle_ = nullptr;
  KitButton* saveProfile_ = nullptr;
  KitTextField* nameField_ = nullptr;
  QMap<QString, QLineEdit*> measurementEdits_;
  QMap<QString, QSlider*> sliders_;
  QMap<QString, QLabel*> sliderValues_;
  QMap<QString, QCheckBox*> switches_;
  QMap<QString, QComboBox*> pickers_;
  QList<KitButton*> paperButtons_;
  QList<KitButton*> sizeButtons_;
  QList<KitButton*> profileChips_;
};
