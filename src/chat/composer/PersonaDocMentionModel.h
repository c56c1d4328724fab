#pragma once

#include "chat/composer/PersonaDocRef.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class PersonaDocumentSearch;
struct PersonaDocSearchOutcome;

// The state behind the composer's persona document popup: the "@" query being typed, its
// debounced search, the rows of the last answer, the highlighted row and a one-line note (no
// result, more results, failure). Only the newest query's answer is applied; answers after a
// dismissal or for an older query are dropped. Main thread.
class PersonaDocMentionModel : public QObject {
  Q_OBJECT

 public:
  using DelayScheduler = std::function<void(std::chrono::milliseconds, std::function<void()>)>;
  // Between the last keystroke and the request.
  static constexpr std::chrono::milliseconds debounce{250};

  // Without `schedule` the debounce runs on a timer of the main thread.
  explicit PersonaDocMentionModel(std::unique_ptr<PersonaDocumentSearch> search,
                                  DelayScheduler schedule = {}, QObject* parent = nullptr);
  ~PersonaDocMentionModel() override;

  // The "@" query of the composer text: the "@" starts the text or follows white space, and no
  // white space follows it; may be empty.
  static std::optional<QString> mentionQuery(const QString& text);

  bool active() const { return active_; }
  const QList<PersonaDocRef>& candidates() const { return candidates_; }
  int selectedIndex() const { return selectedIndex_; }
  bool loading() const { return loading_; }
  const std::optional<QString>& message() const { return message_; }

  // Opens the popup and searches `query` after the debounce; none closes it. An unchanged
  // query starts nothing new. The rows and note of the previous answer stay while it runs.
  void update(const std::optional<QString>& query);
  // Closes the popup and resets every field; a search still running is forgotten.
  void dismiss();
  void moveSelectionUp();
  void moveSelectionDown();
  std::optional<PersonaDocRef> selectedCandidate() const;
  bool hasCandidates() const { return active_ && !candidates_.isEmpty(); }
  bool isPopupVisible() const {
    return active_ && (loading_ || !candidates_.isEmpty() || message_.has_value());
  }
  // Writes the answer for `query` into the state when it is still the one wanted.
  void apply(const PersonaDocSearchOutcome& outcome, const QString& query);

 Q_SIGNALS:
  void changed();

 private:
  void run(quint64 generation, const QString& query);

  std::unique_ptr<PersonaDocumentSearch> search_;
  DelayScheduler schedule_;
  bool active_ = false;
  QList<PersonaDocRef> candidates_;
  int selectedIndex_ = 0;
  bool loading_ = false;
  std::optional<QString> message_;
  std::optional<QString> lastQuery_;
  // Voids the pending debounce and the exchange of a superseded query.
  quint64 generation_ = 0;
};
