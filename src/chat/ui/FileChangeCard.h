#pragma once

#include "chat/engine/FileChangeData.h"
#include "chat/ui/ChatCardOutcomes.h"

#include <QString>
#include <QWidget>

#include <memory>

class ChatCardFrame;
class QVBoxLayout;
struct ChatRowContext;

// The card of the files the agent changed in a project folder during a turn: up to six rows
// (then a count), each opening the file's preview, and the user's decision: "撤销" puts the
// folder back as the snapshot holds it, "保留" drops the snapshot. An undo that could not put
// every file back keeps the snapshot and offers "重试". The decision is kept in the context's
// card outcomes under `cardKey`, so a card built again for the same block shows it.
class FileChangeCard : public QWidget {
  Q_OBJECT

 public:
  using CardState = ChatCardOutcomes::FileChange::State;

  static constexpr int shownRows = 6;

  FileChangeCard(const FileChangeData& data, const ChatRowContext& context, const QString& cardKey,
                 QWidget* parent = nullptr);

  // The symbol of a changed file by its extension.
  static QString fileChangeIcon(const QString& relPath);

  void undo();
  void keep();
  void hoverRow(const QString& relPath, bool entered);
  void openRow(const QString& relPath);

  CardState state() const { return outcomes_->fileChange(key_).state; }
  const QString& hoveredPath() const { return hoveredPath_; }
  // The texts the card shows now, for tests.
  QStringList shownTexts() const;
  bool offersUndo() const;

 Q_SIGNALS:
  // An undo ended (in `undone` or `failed`).
  void undoFinished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void record(CardState state);
  // The snapshot was cloned and its copies are still there.
  bool snapshotHeld() const;
  void rebuild();
  void rebuildFooter();

  FileChangeData data_;
  const ChatRowContext& context_;
  std::shared_ptr<ChatCardOutcomes> outcomes_;
  QString key_;
  QString hoveredPath_;
  ChatCardFrame* frame_;
  QList<QWidget*> rows_;
  QWidget* footer_ = nullptr;
};
