#pragma once

#include "features/dataanalysis/DAChatNeighbours.h"
#include "features/dataanalysis/DAChatViewModel.h"
#include "support/ClientRig.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>

// What the chat asked of its neighbours, in order.
struct RecordingDANeighbours : DAChatNeighbours {
  void addSessionTokens(qint64 input, qint64 output) override { tokens.append({input, output}); }
  void openPresentationGenerator(const QString& prompt) override { prompts.append(prompt); }
  void openDocument(const QUrl& url) override { documents.append(url); }

  QList<std::pair<qint64, qint64>> tokens;
  QStringList prompts;
  QList<QUrl> documents;
};

// A data-analysis chat model against the fake service, signed in as "union-1" of "tenant-1",
// polling every 20 ms unless told otherwise.
class DAChatRig : public ClientRig {
 public:
  bool startDAChat() { return startSignedIn(); }
  DAChatViewModel& makeModel(int pollIntervalMs = 20,
                             int statusDeadlineMs = DAChatViewModel::kStatusDeadlineMs) {
    model = std::make_unique<DAChatViewModel>(
        DAChatViewModel::Environment{.network = network,
                                     .endpoint = *client,
                                     .config = *config,
                                     .settings = *settings,
                                     .pollIntervalMs = pollIntervalMs,
                                     .statusDeadlineMs = statusDeadlineMs});
    model->neighbours.bind(neighbours);
    return *model;
  }
  // One "da_status" step as the service lists it.
  static QJsonObject statusStep(const QString& step, const QString& status, const QString& content,
                                const QString& summary = {}) {
    return QJsonObject{
        {"step", step}, {"status", status}, {"content", content}, {"summary", summary}};
  }
  static QJsonObject statusData(const QJsonArray& steps, bool done, qint64 input = 0,
                                qint64 output = 0) {
    return QJsonObject{
        {"steps", steps}, {"done", done}, {"input_tokens", input}, {"output_tokens", output}};
  }
  void storeMessages(const QString& key, const QList<DAChatMessage>& messages) {
    settings->setValue(key, DAChatMessage::encodeList(messages));
  }
  static DAChatMessage question(const QString& text) {
    return DAChatMessage{.role = DAChatMessage::Role::user, .text = text};
  }
  static DAChatMessage answer(const QString& text) {
    return DAChatMessage{.role = DAChatMessage::Role::assistant, .text = text};
  }

  QNetworkAccessManager network;
  std::shared_ptr<RecordingDANeighbours> neighbours = std::make_shared<RecordingDANeighbours>();
  std::unique_ptr<DAChatViewModel> model;
};
