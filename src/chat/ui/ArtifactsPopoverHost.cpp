#include "chat/ui/ArtifactsPopoverHost.h"

#include "chat/sessions/ArtifactService.h"
#include "core/MainThreadCheck.h"

ArtifactsPopoverHost::ArtifactsPopoverHost(ArtifactService& service, QObject* parent)
    : QObject(parent), service_(service), itemCount_(service.items().size()) {
  connect(&service_, &ArtifactService::itemsChanged, this, &ArtifactsPopoverHost::itemsChanged);
}

void ArtifactsPopoverHost::showSession(const std::optional<QString>& sessionId) {
  VELTO_EXPECT_MAIN_THREAD();
  currentSessionId_ = sessionId.value_or(QString());
  showArtifacts_ = false;
  Q_EMIT changed();
  service_.load(sessionId);
}

void ArtifactsPopoverHost::streamingSessionsChanged(const QSet<QString>& streaming) {
  VELTO_EXPECT_MAIN_THREAD();
  if (currentSessionId_.isEmpty() || streaming.contains(currentSessionId_)) return;
  service_.fetch(currentSessionId_, true);
}

void ArtifactsPopoverHost::toggle() {
  showArtifacts_ = !showArtifacts_;
  Q_EMIT changed();
}

void ArtifactsPopoverHost::close() {
  showArtifacts_ = false;
  Q_EMIT changed();
}

bool ArtifactsPopoverHost::cardShown() const {
  return showArtifacts_ && chipShown();
}

bool ArtifactsPopoverHost::chipShown() const {
  return !currentSessionId_.isEmpty() && !service_.items().isEmpty();
}

void ArtifactsPopoverHost::itemsChanged() {
  const qsizetype count = service_.items().size();
  const bool countChanged = count != itemCount_;
  itemCount_ = count;
  // Opens by itself once per session: only the last session it opened for is remembered.
  if (countChanged && count >= 1 && !currentSessionId_.isEmpty() &&
      currentSessionId_ != didAutoShowArtifactsFor_) {
    didAutoShowArtifactsFor_ = currentSessionId_;
    showArtifacts_ = true;
  }
  Q_EMIT changed();
}
