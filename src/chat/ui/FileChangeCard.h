#pragma once

#include "chat/engine/FileChangeData.h"

#include <QString>
#include <QWidget>

class ChatCardFrame;
class QVBoxLayout;
struct ChatRowContext;

// The card of the files the agent changed in a project folder during a turn: up to six rows
// (then a count), each opening the file's preview, and the user's decision: "撤销" puts the
// folder back as the snapshot holds it, "保留" drops the snapshot. An undo that could not put
// every file back keeps the snapshot and offers "重试". The decision lives in the card only.
class FileChangeCard : public QWidget {
  Q_OBJECT

 public:
  enum class CardState { pending, undoing, undone, kept, failed };

  static constexpr int shownRows = 6;

  FileChangeCard(const FileChangeData& data, const ChatRowContext& context,
                 QWidget* parent = nullptr);

  // The symbol of a changed file by its extension.
  static QString fileChangeIcon(const QString& relPath);

  void undo();
  void keep();
  void hoverRow(const QString& relPath, bool entered);
  void openRow(const QString& relPath);

  CardState state() const { return state_; }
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
  void rebuild();
  void rebuildFooter();

  FileChangeData data_;
  const ChatRowContext& context_;
  CardState state_ = CardState::pending;
  QString hoveredPath_;
  ChatCardFrame* frame_;
  QList<QWidget*> rows_;
  QWidget* footer_ = nullptr;
};
