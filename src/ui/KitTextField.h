#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;

// The kit's single-line text field: a line edit drawn by the kit style (rounded, a focus ring
// in the accent colour), a placeholder, an optional clear button, and an error line under it
// that also turns the frame to the destructive colour. Focus goes to the line edit.
class KitTextField : public QWidget {
  Q_OBJECT

 public:
  // `accessibleName` names the field for screen readers; it has no label of its own.
  explicit KitTextField(const QString& accessibleName, QWidget* parent = nullptr);

  QString text() const;
  void setText(const QString& text);
  void setPlaceholderText(const QString& text);
  void setClearButtonEnabled(bool enabled);

  QString errorText() const { return errorText_; }
  // Shows `text` under the field and marks the frame; an empty text clears the error.
  void setErrorText(const QString& text);

  QLineEdit* lineEdit() const { return edit_; }
  QLabel* errorLabel() const { return error_; }

 Q_SIGNALS:
  void textChanged(const QString& text);
  void returnPressed();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void applyErrorColour();

  QLineEdit* edit_;
  QLabel* error_;
  QString errorText_;
};
