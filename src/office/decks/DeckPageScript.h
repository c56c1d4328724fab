#pragma once

#include <QString>
#include <QVariant>

#include <functional>

// The engine page as the deck service reaches it: one script evaluated in the page's main
// frame. The deck web view implements it; the service holds it weakly and drops calls when
// no page exists.
class DeckPageScript {
 public:
  virtual ~DeckPageScript() = default;
  // `done` (optional) receives the script's value, invalid when it returned nothing.
  virtual void evaluate(const QString& script, std::function<void(const QVariant&)> done) = 0;
};
