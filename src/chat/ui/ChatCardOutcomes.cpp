#include "chat/ui/ChatCardOutcomes.h"

QString ChatCardOutcomes::cardKey(const QString& messageId, const QString& blockId) {
  return messageId + u'\n' + blockId;
}

void ChatCardOutcomes::setConfirm(const QString& key, const Confirm& outcome) {
  if (confirms_.value(key) == outcome) return;
  confirms_.insert(key, outcome);
  Q_EMIT changed(key);
}

void ChatCardOutcomes::setFileChange(const QString& key, const FileChange& outcome) {
  if (fileChanges_.value(key) == outcome) return;
  fileChanges_.insert(key, outcome);
  Q_EMIT changed(key);
}
