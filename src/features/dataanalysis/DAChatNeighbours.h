#pragma once

#include "core/Port.h"

#include <QString>

class QUrl;

// What the data-analysis chat asks of the areas around it: the chat engine's session token
// counters, the office centre's presentation chat, and the desktop's browser. The app binds
// it; until then nothing is counted, handed over or opened.
class DAChatNeighbours {
 public:
  virtual ~DAChatNeighbours() = default;
  // Adds positive increases to the current chat session's token counters.
  virtual void addSessionTokens(qint64 input, qint64 output) = 0;
  // Leaves the data-analysis centre for the office centre's presentation chat with `prompt`
  // in its input.
  virtual void openPresentationGenerator(const QString& prompt) = 0;
  // Opens a new cloud document (an http(s) address) in the user's browser.
  virtual void openDocument(const QUrl& url) = 0;
};

class NullDAChatNeighbours : public DAChatNeighbours {
 public:
  void addSessionTokens(qint64, qint64) override {}
  void openPresentationGenerator(const QString&) override {}
  void openDocument(const QUrl&) override {}
};

using DAChatNeighboursPort = Port<DAChatNeighbours, NullDAChatNeighbours>;
