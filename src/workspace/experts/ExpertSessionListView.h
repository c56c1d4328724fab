#pragma once

#include "chat/sessions/Conversation.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class NewSessionTile;
class ProjectSessionRow;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SpinnerView;
struct Expert;
struct PersonalCentreEnvironment;

// One expert and the user's sessions with it: the header, the tile that starts a session with
// the expert, and the sessions. The expert's cached list shows first; the service's answer
// replaces it (only the newest load's).
class ExpertSessionListView : public QWidget {
  Q_OBJECT

 public:
  ExpertSessionListView(PersonalCentreEnvironment& env, QString expertId,
                        QWidget* parent = nullptr);

  const QString& expertId() const { return expertId_; }
  std::optional<Expert> expert() const;
  const Conversations& sessions() const { return sessions_; }
  bool isLoading() const { return isLoading_; }
  bool isCreatingSession() const { return isCreatingSession_; }
  QList<ProjectSessionRow*> rows() const;
  NewSessionTile* tile() const { return tile_; }
  QString headerName() const;
  QString emptyHint() const;
  bool showsShield() const;

  void reload();
  void createSession();
  void openSession(const Conversation& session);
  void renameSession(const QString& sessionId, const QString& title);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void applyFetchedSessions(const std::optional<Conversations>& fetched, int generation);
  void closeIfExpertGone();
  void refreshHeader();
  void refreshList();
  void refreshRowStates();

  PersonalCentreEnvironment& env_;
  QString expertId_;
  Conversations sessions_;
  bool isLoading_ = false;
  bool isCreatingSession_ = false;
  int loadGeneration_ = 0;
  bool appeared_ = false;

  QLabel* iconTile_;
  QLabel* name_;
  QLabel* shield_;
  QLabel* description_;
  NewSessionTile* tile_;
  QScrollArea* scroll_;
  QVBoxLayout* rowsBox_;
  SpinnerView* spinner_;
  QWidget* empty_;
  QLabel* emptyHint_;
  QList<QPointer<ProjectSessionRow>> rows_;
};
