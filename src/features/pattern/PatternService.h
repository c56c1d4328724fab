#pragma once

#include "api/Outcome.h"
#include "features/pattern/PatternRecords.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class ServiceEndpoint;
struct ServiceResponse;

// The client of the pattern endpoints under "/client/pattern/": designs, a design's schema and
// size chart, the draft that returns the pattern as SVG, and the saved measurement profiles. It
// keeps no state; the pattern page's view model is its only caller and ties each reply to the
// owner and selection that asked for it. Every failure completes with the text the page shows
// after its prefix (`DomainError::description`). Requests and completions run on the main thread.
class PatternService : public QObject {
  Q_OBJECT

 public:
  using DesignInfo = PatternDesignInfo;
  using Schema = PatternSchema;
  using Option = PatternOption;
  using MeasurementField = PatternMeasurementField;
  using StandardSizes = PatternStandardSizes;
  using StandardSizeGroup = PatternStandardSizeGroup;
  using StandardSize = PatternStandardSize;
  using Profile = PatternProfile;
  using DraftResult = PatternDraftResult;
  using SaveResult = PatternSaveResult;
  template <typename T>
  using Completion = std::function<void(const Outcome<T>&)>;

  static constexpr int requestTimeoutMs = 30'000;
  // The domain of the service's own failures (a bad address, a failed status, a failed code).
  static inline const QString errorDomain = QStringLiteral("PatternService");

  PatternService(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                 QObject* parent = nullptr);

  void fetchDesigns(Completion<QList<DesignInfo>> completion);
  void fetchSchema(const QString& designId, Completion<Schema> completion);
  void fetchStandardSizes(const QString& designId, Completion<StandardSizes> completion);
  // `options` maps each option's name to a JSON boolean, number or string; without `paper` the
  // body has no "paginate" key at all.
  void draft(const QString& designId, const PatternMillimetres& measurements,
             const QJsonObject& options, const std::optional<QString>& paper,
             Completion<DraftResult> completion);
  void listProfiles(Completion<QList<Profile>> completion);
  void saveProfile(const QString& name, const PatternMillimetres& measurements,
                   Completion<SaveResult> completion);

  // The reply's "data" once the status and the envelope passed, else the failure; exposed so
  // that the wire format can be checked case by case.
  static Outcome<QJsonValue> envelopeData(const ServiceResponse& response);
  // A millimetre map as the JSON object the service reads.
  static QJsonObject millimetresJson(const PatternMillimetres& measurements);

 private:
  template <typename T>
  void send(const QByteArray& method, const QString& path, const std::optional<QJsonObject>& body,
            std::function<std::optional<T>(const QJsonValue&, QString*)> decode,
            Completion<T> completion);
  // "/client/pattern/designs/<id><tail>" with the id as one percent-encoded segment; empty for
  // an id that would address something else.
  static QString designPath(const QString& designId, const QString& tail);

  ServiceEndpoint& endpoint_;
  QNetworkAccessManager& session_;
};
