#pragma once

#include "ui/HoverFade.h"

#include <QAbstractButton>
#include <QColor>
#include <QString>

#include <functional>
#include <optional>

class ThemeManager;

// One row of the composer's attachment menu: a tinted icon tile, a title, a subtitle of at
// most two lines, and optionally a switch and a chevron. A click on the row runs its action;
// the switch writes its binding on its own.
class AttachmentMenuRow : public QAbstractButton {
  Q_OBJECT

 public:
  // A Boolean read and written through the row's switch.
  struct Binding {
    std::function<bool()> get;
    std::function<void(bool)> set;
  };
  struct Content {
    QString icon = {};
    QString title = {};
    QString subtitle = {};
    QColor tint = {};
    std::optional<Binding> isOn = {};
    bool showsChevron = false;
  };

  AttachmentMenuRow(Content content, std::function<void()> action, ThemeManager& theme,
                    QWidget* parent = nullptr);

  const Content& content() const { return content_; }
  void setTitle(const QString& title);
  // The switch, present only with a binding.
  QAbstractButton* switchButton() const { return switch_; }
  bool hovering() const { return hover_->isHovering(); }
  // Reads the binding again (after it changed elsewhere).
  void refresh();

  QSize sizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int textWidth(int rowWidth) const;

  Content content_;
  ThemeManager& theme_;
  QAbstractButton* switch_ = nullptr;
  HoverFade* hover_ = nullptr;
};
