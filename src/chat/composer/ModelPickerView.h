#pragma once

#include "chat/composer/ComposerChrome.h"

#include <QWidget>

class ComposerModelChoice;
class ConversationService;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class ThemeManager;

// The model picker's content under its title: the follow-default row, then one row per vendor
// group (whose models open in a list beside it while the pointer rests on it) or, without
// groups, one row per offered model with its badge; a check on the one in effect, and the
// deep-thinking switch while no expert is active. A model row's click picks that model. The
// keys do the same: Up and Down move through the rows (a vendor row opens its list), Right or
// Return enter a vendor's list and Left leaves it, Return picks the model in focus.
class ModelPickerView : public QWidget {
  Q_OBJECT

 public:
  ModelPickerView(ComposerModelChoice& choice, ConversationService& conversations, bool agentActive,
                  ThemeManager& theme, QWidget* parent = nullptr);

  QLabel* title() const { return title_; }
  QListWidget* list() const { return list_; }
  // The hovered vendor's models, hidden while no vendor is hovered.
  QListWidget* vendorList() const { return vendorList_; }
  const std::optional<QString>& hoveredVendor() const { return hover_.hoveredVendor; }
  QCheckBox* thinkingSwitch() const { return thinking_; }

 Q_SIGNALS:
  // A row was picked: the popover closes.
  void picked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void pick(QListWidgetItem* item);
  void applyRowColours();
  void refresh();
  void refreshVendorList();
  void hoverVendor(const QString& vendorId);

  ComposerModelChoice& choice_;
  ConversationService& conversations_;
  bool agentActive_;
  ThemeManager& theme_;
  QLabel* title_ = nullptr;
  QListWidget* list_ = nullptr;
  QListWidget* vendorList_ = nullptr;
  ComposerChrome::VendorHover hover_;
  QCheckBox* thinking_ = nullptr;
};
