#pragma once

#include <QList>
#include <QWidget>

class AttachmentPreviewCard;
class ComposerModel;
class QHBoxLayout;
class ThemeManager;

// The composer's row of attachments waiting for the next message: one card per pending
// attachment, in order, each removing its own attachment. Hidden while nothing waits.
class PendingAttachmentStrip : public QWidget {
  Q_OBJECT

 public:
  PendingAttachmentStrip(ComposerModel& composer, ThemeManager& theme, QWidget* parent = nullptr);

  QList<AttachmentPreviewCard*> cards() const;

 private:
  void sync();

  ComposerModel& composer_;
  ThemeManager& theme_;
  QHBoxLayout* row_;
};
