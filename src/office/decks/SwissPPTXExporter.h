#pragma once

#include "office/decks/DeckSlideWalk.h"

#include <QJsonArray>

#include <optional>

class DeckDesktop;
class QNetworkAccessManager;
class QNetworkReply;
class ServiceEndpoint;

// Turns the deck the page shows into a PowerPoint file: each slide's elements, background
// colour and a picture of it without its text go to the service, which builds the file; the
// answer is saved as a new file at the path given, else in Downloads (then shown there).
class SwissPPTXExporter : public DeckSlideWalk {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds hideTextDelay{120};
  static constexpr std::chrono::seconds uploadTimeout{120};

  struct Environment {
    ServiceEndpoint& endpoint;
    QNetworkAccessManager& session;
    DeckDesktop& desktop;
    // The user's Downloads folder; empty when there is none.
    QString downloads;
    // Whether the account that started the export is still the one signed in.
    std::function<bool()> owned;
  };

  SwissPPTXExporter(Environment env, DeckPageRef page, const QString& name,
                   std::optional<QString> outPath, Done onDone, QObject* parent = nullptr);

  // The body sent for `deck`: {"deck": [...]}.
  static QByteArray requestBody(const QJsonArray& deck);

 protected:
  void readSlide() override;
  void walkDone() override;

 private:
  void capture(QJsonObject slide);
  void answered(QNetworkReply* reply);
  void save(const QByteArray& body);

  Environment env_;
  QString name_;
  std::optional<QString> outPath_;
  QJsonArray deck_;
};
