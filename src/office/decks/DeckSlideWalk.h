#pragma once

#include "office/decks/DeckPageScript.h"

#include <QImage>
#include <QJsonObject>
#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

// One export's walk through the deck the engine page shows: count the slides, go to each,
// let it settle, read its elements and take a picture of the preview frame, then hand over.
// It drives the visible preview and sends it back to the first slide at the end; a page no pane
// shows is kept drawn for the walk. Every step
// checks that the page still exists; `onDone` runs once, on the main thread, whatever ends the
// walk. Main thread.
class DeckSlideWalk : public QObject {
  Q_OBJECT

 public:
  using Done = std::function<void(bool ok, const QString& message)>;
  static constexpr std::chrono::milliseconds settleDelay{700};
  static constexpr int snapshotWidth = 1920;

  DeckSlideWalk(DeckPageRef page, Done onDone, QObject* parent = nullptr);
  ~DeckSlideWalk() override;
  // Keeps the page drawn from here to the end of the walk.
  void start();

 protected:
  // The next slide (index `idx()`) is shown and settled; read it and call `next()`.
  virtual void readSlide() = 0;
  // Every slide is read; the preview is on its way back to the first.
  virtual void walkDone() = 0;

  int idx() const { return idx_; }
  bool pageAlive() const { return page_.alive(); }
  void next();
  void evaluate(const QString& script, std::function<void(const QVariant&)> done);
  void after(std::chrono::milliseconds delay, std::function<void()> step);
  // The page's extraction of the shown slide, when it is a JSON object; "预览已关闭" ends the
  // walk when the page went away meanwhile.
  void extractSlide(std::function<void(std::optional<QJsonObject>)> done);
  void snapshotPreviewFrame(std::function<void(QImage)> done);
  void finish(bool ok, const QString& message);
  bool finished() const { return finished_; }

 private:
  void step();
  void releasePage();

  DeckPageRef page_;
  Done onDone_;
  int total_ = 0;
  int idx_ = 0;
  bool finished_ = false;
  bool keepsPage_ = false;
};
