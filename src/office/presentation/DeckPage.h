#pragma once

#include <QString>
#include <QUuid>

#include <optional>

// What the presentation chat asks of the slide-deck generator page: generate a deck from a
// transcript, resume an interrupted generation, show a finished deck, and the id of the page's
// session. The chat and the server deck client call the page only through this.
class DeckPage {
 public:
  virtual ~DeckPage() = default;
  virtual void requestGenerate(const QString& markdown, const QString& name,
                               const std::optional<QUuid>& sessionId, const QString& style,
                               const QString& variant, std::optional<int> targetPages) = 0;
  virtual void resumeGeneration() = 0;
  virtual void loadDeck(const QString& html, const QUuid& sessionId) = 0;
  virtual std::optional<QUuid> pageSessionId() const = 0;
};
