#pragma once

#include "core/ObservableField.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// An expert of the tenant as the chat panel shows it; the app fills these from the experts
// service, which lives in an area above the chat.
struct PanelExpert {
  QString expertId;
  QString name;
  std::optional<QString> description;
  std::optional<QString> sensitivity;
  QString symbolName;
  QStringList suggestedQuestions;
  std::optional<QStringList> suggestedQuestionPool = {};

  friend bool operator==(const PanelExpert&, const PanelExpert&) = default;
};
using PanelExpertList = QList<PanelExpert>;

// The tenant's experts for the chat panel's empty state, header and expert picker, and the
// sampled suggestions of each. Main thread.
class PanelExperts : public QObject {
  Q_OBJECT

 public:
  static constexpr int sampleSize = 4;
  static constexpr int sampleMemory = 200;
  // Shuffles a list in place; the system's random source unless a test gives one.
  using Shuffle = std::function<void(QStringList&)>;

  explicit PanelExperts(Shuffle shuffle = {}, QObject* parent = nullptr);

  VELTO_OBSERVABLE(PanelExpertList, experts, setExperts, {})

 public:
  // The first expert with that id; none for an absent or empty id.
  std::optional<PanelExpert> find(const std::optional<QString>& expertId) const;

  // At most four distinct, non-empty questions of the expert in random order, from its pool
  // when that is not empty, else its suggested questions. A non-empty sample is remembered
  // per session (none: "-") and expert, so the empty state keeps its cards for the session.
  QStringList sampledQuestions(const PanelExpert& expert, const std::optional<QString>& sessionId);

 private:
  Shuffle shuffle_;
  QHash<QString, QStringList> samples_;
  QStringList sampleOrder_;
};
