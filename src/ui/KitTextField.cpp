#include "ui/KitTextField.h"

#include "ui/DesignTokens.h"
#include "ui/KitLayout.h"
#include "ui/KitStyle.h"
#include "ui/ThemeManager.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

KitTextField::KitTextField(const QString& accessibleName, QWidget* parent)
    : QWidget(parent), edit_(new QLineEdit(this)), error_(new QLabel(this)) {
  auto* layout = kitColumn(this, {}, 4);
  edit_->setFont(DesignTokens::formTextFont());
  edit_->setAccessibleName(accessibleName);
  error_->setFont(DesignTokens::captionFont());
  error_->setWordWrap(true);
  error_->hide();
  layout->addWidget(edit_);
  layout->addWidget(error_);
  setFocusProxy(edit_);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  applyErrorColour();
  connect(edit_, &QLineEdit::textChanged, this, &KitTextField::textChanged);
  connect(edit_, &QLineEdit::returnPressed, this, &KitTextField::returnPressed);
}

QString KitTextField::text() const {
  return edit_->text();
}

void KitTextField::setText(const QString& text) {
  edit_->setText(text);
}

void KitTextField::setPlaceholderText(const QString& text) {
  edit_->setPlaceholderText(text);
}

void KitTextField::setClearButtonEnabled(bool enabled) {
  edit_->setClearButtonEnabled(enabled);
}

void KitTextField::setErrorText(const QString& text) {
  errorText_ = text;
  error_->setText(text);
  error_->setVisible(!text.isEmpty());
  edit_->setProperty(KitStyle::errorProperty, !text.isEmpty());
  // Screen readers read the error with the field.
  edit_->setAccessibleDescription(text);
  edit_->update();
}

void KitTextField::changeEvent(QEvent* event) {
  // The application palette changes with the theme; the error line keeps the destructive role.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
    applyErrorColour();
  QWidget::changeEvent(event);
}

void KitTextField::applyErrorColour() {
  QPalette palette = error_->palette();
  palette.setColor(QPalette::WindowText, ThemeManager::shared().currentTheme().destructive);
  error_->setPalette(palette);
}
