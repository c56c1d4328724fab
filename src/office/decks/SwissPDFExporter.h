#pragma once

#include "office/decks/DeckPDFRender.h"
#include "office/decks/DeckSlideWalk.h"

#include <optional>

class DeckDesktop;

// Makes a PDF of the deck the page shows, on this machine: a picture of each slide, or its
// extracted elements drawn where no picture could be taken. It goes to the path given as a new
// file, else where the user picks in a save panel (then shown in the file manager).
class SwissPDFExporter : public DeckSlideWalk {
  Q_OBJECT

 public:
  SwissPDFExporter(DeckDesktop& desktop, DeckPageRef page, const QString& name,
                  std::optional<QString> outPath, Done onDone, QObject* parent = nullptr);

 protected:
  void readSlide() override;
  void walkDone() override;

 private:
  void deliver(const QByteArray& pdf);

  DeckDesktop& desktop_;
  QString name_;
  std::optional<QString> outPath_;
  QList<DeckPDFRender::Page> pages_;
};
