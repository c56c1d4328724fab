#pragma once

#include "ui/UnavailableNotice.h"

// Stands in the main window for a view whose area is not built yet, or whose page the web
// engine cannot run here: the kit's plain sentence with the user's name for that view. The
// view's name stays the object name, so the layout around it can be tested; `detail` says what
// the view would show (a site page's path) where the name does not.
class ViewPlaceholder : public UnavailableNotice {
  Q_OBJECT

 public:
  ViewPlaceholder(const QString& viewName, const QString& detail = {}, QWidget* parent = nullptr);

  QString detail() const { return detail_; }

  // The sentence shown for `viewName` with `detail`.
  static QString sentence(const QString& viewName, const QString& detail);

 private:
  QString detail_;
};
