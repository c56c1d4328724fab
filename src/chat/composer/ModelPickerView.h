#pragma once

#include "chat/composer/ComposerChrome.h"

#include <QWidget>

class ComposerModelChoice;
class ConversationService;
class QCheckBox;
class QLabel;
class QListWidget;

// The model picker's content under its title: the follow-default row, then one row per vendor
// group (whose models open in a list beside it while the pointer rests on it) or, without
// groups, one row per offered model with its badge; a check on the one in effect, and the
// deep-thinking switch while no expert is active. A model row's click picks that model.
class ModelPickerView : public QWidget {
  Q_OBJECT

 public:
  ModelPickerView(ComposerModelChoice& choice, ConversationService& conversations, bool agentActive,
                  QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  QListWidget* list() const { return list_; }
  // The hovered vendor's models, hidden while no vendor is hovered.
  QListWidget* vendorList() const { return vendorList_; }
  const std::optional<QString>& hoveredVendor() const { return hover_.hoveredVendor; }
  QCheckBox* thinkingSwitch() const { return thinking_; }

 Q_SIGNALS:
  // A row was picked: the popover closes.
  void picked();

 private:
  void refresh();
  void refreshVendorList();
  void hoverVendor(const QString& vendorId);

  ComposerModelChoice& choice_;
  ConversationService& conversations_;
  bool agentActive_;
  QLabel* title_ = nullptr;
  QListWidget* list_ = nullptr;
  QListWidget* vendorList_ = nullptr;
  ComposerChrome::VendorHover hover_;
  QCheckBox* thinking_ = nullptr;
};
