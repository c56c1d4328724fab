#include "office/decks/SwissPDFExporter.h"

#include "office/decks/DeckDesktop.h"
#include "office/decks/DeckExportFiles.h"

#include <QJsonArray>

SwissPDFExporter::SwissPDFExporter(DeckDesktop& desktop, DeckPageRef page, const QString& name,
                                 std::optional<QString> outPath, Done onDone, QObject* parent)
    : DeckSlideWalk(std::move(page), std::move(onDone), parent),
      desktop_(desktop),
      name_(name),
      outPath_(std::move(outPath)) {}

void SwissPDFExporter::readSlide() {
  extractSlide([this](const std::optional<QJsonObject>& read) {
    const QJsonObject fallback = read.value_or(QJsonObject{{QStringLiteral("elements"), QJsonArray()}});
    snapshotPreviewFrame([this, fallback](const QImage& picture) {
      pages_.append(DeckPDFRender::Page{picture, fallback});
      next();
    });
  });
}

void SwissPDFExporter::walkDone() {
  const auto rendered = DeckPDFRender::render(pages_);
  if (const auto* failure = std::get_if<QString>(&rendered)) return finish(false, *failure);
  deliver(std::get<QByteArray>(rendered));
}

void SwissPDFExporter::deliver(const QByteArray& pdf) {
  if (outPath_) {
    return DeckExportFiles::writeNewFile(*outPath_, pdf) ? finish(false, QStringLiteral("写入失败"))
                                                         : finish(true, {});
  }
  const std::optional<QString> chosen =
      desktop_.savePath(QStringLiteral("导出 PDF"),
                        DeckExportFiles::cleanName(name_) + QStringLiteral(".pdf"),
                        QStringLiteral("PDF (*.pdf)"));
  if (!chosen || chosen->isEmpty()) return finish(false, QStringLiteral("cancelled"));
  if (DeckExportFiles::replaceChosenFile(*chosen, pdf)) return finish(false, QStringLiteral("写入失败"));
  desktop_.reveal(*chosen);
  finish(true, {});
}
