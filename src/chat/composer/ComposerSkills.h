#pragma once

#include "api/SceneHallItem.h"
#include "state/ForcedSkill.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <optional>

class AppState;
class ComposerModel;
class ConversationService;
class ServerlessAPIClient;
class WebSocketChatService;

// Skills for the next turn: the "/" list under the editor and the skill picker sheet. Both
// load the active expert's skills or the tenant's catalogue, rank them, and make a picked card
// the forced skill of the next turn (or open a session of the card's expert first). Locked
// skills are refused on both paths. Main thread.
class ComposerSkills : public QObject {
  Q_OBJECT

 public:
  struct Environment {
    ServerlessAPIClient& client;
    AppState& state;
    WebSocketChatService& engine;
    ConversationService& conversations;
    ComposerModel& composer;
  };

  static constexpr int slashLimit = 8;
  static constexpr int slashRankLimit = 64;
  static constexpr int pickerRankLimit = 200;
  static constexpr int pickerPageSize = 60;
  static constexpr int searchDebounceMs = 280;

  explicit ComposerSkills(Environment environment, QObject* parent = nullptr);

  // The forced skill a card makes for the session shown (a new intent each time).
  static ForcedSkill forcedSkillFrom(const SceneHallItem& card,
                                     const std::optional<QString>& sessionId);

  // ---- The "/" list ------------------------------------------------------------------------
  bool slashActive() const { return slashActive_; }
  bool slashLoading() const { return slashLoading_; }
  const QList<SceneHallItem>& slashSkills() const { return slashSkills_; }
  int slashSelectedIndex() const { return slashSelectedIndex_; }
  // The list takes the keys only while it shows entries.
  bool slashTakesKeys() const { return slashActive_ && !slashSkills_.isEmpty(); }
  void updateSlashSkills(const QString& text);
  void closeSlashList();
  void slashMove(int delta);
  // Return on the list: the highlighted card, completed with its detail, is bound.
  void slashConfirm();
  void pickSlashSkill(const SceneHallItem& card);
  void bindSlashSkill(const SceneHallItem& card);

  // ---- The skill picker --------------------------------------------------------------------
  bool pickerShown() const { return pickerShown_; }
  bool pickerLoading() const { return pickerLoading_; }
  const QList<SceneHallItem>& pickerItems() const { return pickerItems_; }
  const QString& pickerSearch() const { return pickerSearch_; }
  void openPicker();
  void closePicker();
  // Every edit of the search field; the search runs once typing pauses.
  void setPickerSearch(const QString& text);
  void runPickerSearch(const QString& query);
  void pickPickerSkill(const SceneHallItem& card);

  // Sign-out or tenant switch: the loaded lists were the previous tenant's.
  void resetForIdentityChange();

 Q_SIGNALS:
  void slashChanged();
  void pickerChanged();

 private:
  QString activeScope() const;
  void onSlashLoaded(const QList<SceneHallItem>& cards, const QString& scope);
  void filterSlashSkills(const QString& query);
  void loadPickerCatalog(const QString& query);
  void onPickerLoaded(const QList<SceneHallItem>& cards, const QString& query, const QString& scope,
                      quint64 generation);
  // A card of an expert other than the active one: a session of that expert is opened and the
  // skill waits there. False when the card is for the active expert or none.
  bool openExpertSession(const SceneHallItem& card);
  void applyCard(const SceneHallItem& card, bool fillExampleOnlyWhenEmpty);
  bool refuseLocked(const SceneHallItem& card);

  Environment env_;
  quint64 identityGeneration_ = 0;

  bool slashActive_ = false;
  bool slashLoading_ = false;
  QList<SceneHallItem> slashSkills_;
  QList<SceneHallItem> slashAllSkills_;
  QString slashLoadedScope_;
  int slashSelectedIndex_ = 0;

  bool pickerShown_ = false;
  bool pickerLoading_ = false;
  QList<SceneHallItem> pickerItems_;
  QString pickerScope_;
  QString pickerSearch_;
  QTimer pickerDebounce_;
  // A search that came due while a load ran; it runs when that load ends.
  std::optional<QString> pickerQueued_;
};
