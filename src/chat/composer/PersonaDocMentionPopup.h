#pragma once

#include "chat/composer/ComposerPopupFrame.h"

#include <functional>

class PersonaDocMentionModel;
class QGraphicsOpacityEffect;
class QVariantAnimation;
class QLabel;
class QVBoxLayout;
class SpinnerView;
class ThemeManager;
struct PersonaDocRef;

// The persona document list above the input box while an "@" query is typed: a header with
// the keyboard hint (and a spinner while searching), one row per found document with the
// highlighted row marked, and a one-line note (no result, more results, failure). It only
// shows the model: a click on a row reports its document; the keys move the model. Shown
// while the model says the popup is visible.
class PersonaDocMentionPopup : public ComposerPopupFrame {
  Q_OBJECT

 public:
  // The entrance rises this far from below while it fades in; the exit only fades.
  static constexpr int slideDistance = 10;
  static constexpr int transitionMSecs = 180;

  PersonaDocMentionPopup(PersonaDocMentionModel& model,
                         std::function<void(const PersonaDocRef&)> onSelect, ThemeManager& theme,
                         QWidget* parent = nullptr);

  // The rows' widgets, in order (each a clickable row named "PersonaDocRow").
  QList<QWidget*> rows() const;
  QLabel* note() const { return note_; }
  SpinnerView* spinner() const { return spinner_; }
  // Whether an entrance or exit is running, and the opacity it has reached.
  bool isTransitioning() const;
  qreal opacity() const;

 private:
  void sync();
  void setShown(bool shown);
  void stepTransition(qreal progress);
  QWidget* makeRow(const PersonaDocRef& ref, bool selected, int index);
  QWidget* divider(int inset);

  PersonaDocMentionModel& model_;
  std::function<void(const PersonaDocRef&)> onSelect_;
  ThemeManager& theme_;
  QLabel* icon_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* hint_ = nullptr;
  SpinnerView* spinner_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QWidget* noteDivider_ = nullptr;
  QLabel* note_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  QVariantAnimation* transition_ = nullptr;
  bool shown_ = false;
  QMargins restingMargins_;
};
