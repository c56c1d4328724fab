#include "app/AppServices.h"
#include "app/Wiring.h"

#include "chat/composer/ComposerModel.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/composer/SkillParamForm.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/ui/ActionCardBar.h"
#include "chat/composer/SkillParamPanelView.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QVariantMap>

namespace Wiring {

namespace {

const QString kFormName = QStringLiteral("SkillParamForm");
const QString kConsentBySession = QStringLiteral("cloud_pc_consent_by_session");
const QString kConsentPending = QStringLiteral("cloud_pc_consent_pending");

std::optional<QString> chooseFile(const QString& title, const QStringList& nameFilters) {
  const QString path = QFileDialog::getOpenFileName(QApplication::activeWindow(), title, {},
                                                    nameFilters.join(QStringLiteral(";;")));
  if (path.isEmpty()) return std::nullopt;
  return path;
}

// The user's consent to a cloud PC, per session, as the chat requests carry it.
void storeCloudPCConsent(SettingsStore& settings, bool allowed,
                         const std::optional<QString>& sessionId) {
  if (!sessionId || sessionId->isEmpty()) {
    settings.setValue(kConsentPending, allowed);
    return;
  }
  QVariantMap bySession = settings.value(kConsentBySession).toMap();
  bySession.insert(*sessionId, allowed);
  settings.setValue(kConsentBySession, bySession);
}

// The chat requests of a session carry the consent a card recorded, unless the cloud PC's own
// area answers that question.
void wireCloudPCConsent(AppServices& services) {
  WebSocketChatService& engine = services.chatEngine();
  if (engine.hooks().cloudPCConsent) return;
  engine.hooks().cloudPCConsent = [&settings = services.settings()](const QString& sessionId) {
    const QVariant stored = settings.value(kConsentBySession).toMap().value(sessionId);
    return stored.isValid() ? std::optional(stored.toBool()) : std::nullopt;
  };
}

}  // namespace

SkillParamForm& skillForm(AppServices& services) {
  ComposerModel& model = composer(services);
  if (auto* found = model.findChild<SkillParamForm*>(kFormName, Qt::FindDirectChildrenOnly))
    return *found;
  auto* form = new SkillParamForm({.client = services.client(),
                                   .state = services.state(),
                                   .composer = model,
                                   .chooseFile = chooseFile},
                                  &model);
  form->setObjectName(kFormName);
  // The design-history picker belongs to the chat column; the download binds the picked image
  // to the slot it was opened for.
  if (auto* fetch = model.findChild<HistoryImageFetch*>()) {
    QObject::connect(
        form, &SkillParamForm::historyImageRequested, fetch,
        [fetch](const std::optional<QString>& slotKey) { fetch->pickingSlot = slotKey; });
  }
  return *form;
}

QWidget* makeSkillParamPanel(AppServices& services) {
  return new SkillParamPanelView(skillForm(services), services.theme());
}

QWidget* makeActionCardBar(AppServices& services) {
  wireCloudPCConsent(services);
  AppState& state = services.state();
  return new ActionCardBarHost({
      .engine = services.chatEngine(),
      .theme = services.theme(),
      .openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); },
      .setCloudPCConsent =
          [&settings = services.settings()](bool allowed, const std::optional<QString>& sessionId) {
            storeCloudPCConsent(settings, allowed, sessionId);
          },
      .showWarning =
          [guarded = QPointer(&state)](const QString& message) {
            if (guarded) guarded->showBubble(message, BubbleColor::warning, 3);
          },
  });
}

}  // namespace Wiring
