#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

class SettingsStore;

// The user's consent, per session, to the AI using a cloud PC, kept in the user-defaults
// store. With no session yet one pending value stands for the session about to be created,
// and moves onto it once it has its id. Only the 500 most recently changed sessions keep
// theirs. Every change bumps `revision` on the main thread, so views and the next chat request
// pick it up. Any thread.
class CloudPCConsent : public QObject {
  Q_OBJECT

 public:
  static constexpr char bySessionKey[] = "cloud_pc_consent_by_session";
  static constexpr char orderKey[] = "cloud_pc_consent_by_session.order";
  static constexpr char pendingKey[] = "cloud_pc_consent_pending";
  static constexpr int sessionLimit = 500;

  explicit CloudPCConsent(SettingsStore& settings, QObject* parent = nullptr);

  // The stored consent of the session (the pending one for none or an empty id); none when
  // nothing is stored.
  std::optional<bool> consent(const std::optional<QString>& sessionId) const;
  // Whether the consent of the session is on.
  bool isOn(const std::optional<QString>& sessionId) const {
    return consent(sessionId).value_or(false);
  }
  void setConsent(bool on, const std::optional<QString>& sessionId);
  // Moves the pending consent onto a session that has just got its id; nothing without a
  // pending consent or with an empty id.
  void clearPending(const QString& sessionId);

  quint64 revision() const { return revision_; }

 Q_SIGNALS:
  void revisionChanged();

 private:
  void store(bool on, const std::optional<QString>& sessionId);
  void bumpRevision();

  SettingsStore& settings_;
  // One change at a time: each reads and rewrites the map and the order list.
  QMutex writing_;
  quint64 revision_ = 0;
};
