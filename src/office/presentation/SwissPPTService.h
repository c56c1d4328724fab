#pragma once

#include "core/ObservableField.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class PPTSessionStore;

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

// The deck page's service as far as the presentation chat needs it: the published state the
// chat page reads and the four calls. The page itself (the engine's web view, its progress and
// checkpoints) comes with the slide-deck generator; until then a request waits here as the
// page's pending work. Main thread.
class SwissPPTService : public QObject, public DeckPage {
  Q_OBJECT

 public:
  // What the page is asked to generate once it is ready.
  struct Generation {
    QString markdown;
    QString name;
    QString style;
    QString variant;
    std::optional<int> targetPages;
    QUuid sessionId;

    friend bool operator==(const Generation&, const Generation&) = default;
  };

  explicit SwissPPTService(PPTSessionStore& store, QObject* parent = nullptr);

  VELTO_OBSERVABLE(std::optional<QUuid>, currentSessionId, setCurrentSessionId, std::nullopt)
  VELTO_OBSERVABLE(bool, isGenerating, setIsGenerating, false)
  VELTO_OBSERVABLE(bool, isEditing, setIsEditing, false)
  VELTO_OBSERVABLE(bool, hasResumableGeneration, setHasResumableGeneration, false)
  VELTO_OBSERVABLE(QString, resumableInfo, setResumableInfo, {})
  VELTO_OBSERVABLE(QString, statusText, setStatusText, {})
  VELTO_OBSERVABLE(std::optional<QString>, lastDeck, setLastDeck, std::nullopt)
  // The generation or deck waiting for the page.
  VELTO_OBSERVABLE(std::optional<Generation>, pendingGeneration, setPendingGeneration, std::nullopt)

 public:

  void requestGenerate(const QString& markdown, const QString& name,
                       const std::optional<QUuid>& sessionId, const QString& style,
                       const QString& variant, std::optional<int> targetPages) override;
  void resumeGeneration() override;
  void loadDeck(const QString& html, const QUuid& sessionId) override;
  std::optional<QUuid> pageSessionId() const override { return currentSessionId(); }
  // Forgets the interrupted generation the engine offered to resume.
  void discardCheckpoint();

  // The page finished the pending generation: the deck, its input and the chat summary are kept
  // in the session store under the generation's session.
  void generationFinished(const QString& deckHtml, qint64 slideCount);

 private:
  PPTSessionStore& store_;
};
