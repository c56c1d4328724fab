#pragma once

#include <QByteArray>
#include <QImage>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <variant>

// Draws a deck as a PDF of 1280 × 720-point pages: a slide's picture where one was taken,
// otherwise its background, boxes and text from what the page extracted.
namespace DeckPDFRender {

struct Page {
  QImage image;          // null: draw `fallback`
  QJsonObject fallback;  // "bg" and "elements" as the page extracted them
};

// The PDF, or the failure text.
std::variant<QByteArray, QString> render(const QList<Page>& pages);

}  // namespace DeckPDFRender
