#pragma once

#include <QAbstractButton>

// The face of a select field: the display text (in the secondary colour while the field has no
// value), a chevron, on a faint rounded box with a hairline; faded while the field is blocked.
class SelectTriggerLabel : public QAbstractButton {
  Q_OBJECT

 public:
  explicit SelectTriggerLabel(QWidget* parent = nullptr);

  void setPlaceholder(bool placeholder);
  bool isPlaceholder() const { return placeholder_; }
  // Drawn at 55 % opacity.
  void setDisabledLook(bool disabled);
  bool hasDisabledLook() const { return disabledLook_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool placeholder_ = false;
  bool disabledLook_ = false;
};
