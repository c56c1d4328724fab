#pragma once

#include "FakeAppStateNeighbours.h"

#include "core/OAuthData.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"
#include "state/PersonaBadgeNotice.h"
#include "state/ResumableDeckGenerator.h"
#include "state/TenantResettable.h"
#include "support/ClientRig.h"
#include "support/DelayedSteps.h"
#include "support/LogCapture.h"

#include <QNetworkAccessManager>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// Records each call under its name into one shared list, so a test sees the order.
class RecordingReset : public TenantResettable {
 public:
  RecordingReset(QString name, QStringList& calls) : name_(std::move(name)), calls_(calls) {}
  void resetForTenantChange() override { calls_.append(name_); }

 private:
  QString name_;
  QStringList& calls_;
};

class RecordingDeckGenerator : public ResumableDeckGenerator {
 public:
  explicit RecordingDeckGenerator(QStringList& calls) : calls_(calls) {}
  bool isGenerating() const override { return generating; }
  void loadResumableCheckpoint() override { calls_.append(QStringLiteral("SwissPPTService")); }
  void dropAccountWork() override {
    calls_.append(QStringLiteral("dropAccountWork"));
    generating = false;
  }
  bool generating = false;

 private:
  QStringList& calls_;
};

class RecordingPersonaBadge : public PersonaBadgeNotice {
 public:
  explicit RecordingPersonaBadge(QStringList& calls) : calls_(calls) {}
  int generation() const override { return generation_; }
  void setGeneration(int generation) override { generation_ = generation; }
  void setBadgeTotal(std::optional<int> total) override { badgeTotal = total; }
  void applyDockBadge() override { calls_.append(QStringLiteral("applyDockBadge")); }
  void refreshBadge(int generation) override {
    calls_.append(QStringLiteral("refreshBadge ") + QString::number(generation));
  }
  std::optional<int> badgeTotal = 3;

 private:
  int generation_ = 4;
  QStringList& calls_;
};

// An app state of its own against the fake service: credentials in memory, settings and
// configuration in temporary files, a clock and delayed steps that the test moves, and every
// neighbour replaced by a recorder writing into `calls` (FakeAppStateNeighbours::of(*state)).
class AppStateTestBed : public ::testing::Test, public ClientRig {
 protected:
  void SetUp() override;

  // A new state on the fixture's collaborators and delayed steps, in place of `state`.
  void makeState();
  // Every port, notice and reset slot records its name into `calls`.
  void recordNeighbours();
  // Stores a signed-in identity as a sign-in leaves it, without telling the state.
  void storeSignedIn(const QString& token = QStringLiteral("token-1"),
                     const QString& tenant = QStringLiteral("acme"));
  // Moves the clock on and runs, in deadline order, the delayed steps that fall due.
  void advance(std::chrono::milliseconds by) { delayed.advance(by); }
  void runDueSteps() { advance(std::chrono::milliseconds(0)); }
  // Runs due steps and spins the event loop until `done` holds.
  bool settle(const std::function<bool()>& done);
  // Requests to `path` so far.
  qsizetype requestCount(const QString& path) const;
  QStringList callsStartingFrom(const QString& first) const;

  // Declared before the state, whose scheduler it is, so it outlives it.
  DelayedSteps delayed{clock};
  std::unique_ptr<FeatureConfigService> features;
  QNetworkAccessManager usageSession;
  std::unique_ptr<AppState> state;
  // The lines logged since the test began.
  LogCapture log;

  QStringList calls;
  std::shared_ptr<RecordingDeckGenerator> deck;
  std::shared_ptr<RecordingPersonaBadge> persona;
  std::vector<std::unique_ptr<RecordingReset>> resets;
  // What the office workspace answers to a close-all; none keeps the completion pending.
  std::optional<bool> editorsClose = true;
  std::function<void(bool)> pendingEditorClose;
  bool editorsOpen = false;
  QList<std::function<void(const AppStateAuthorization::Result&)>> authorizations;
};
