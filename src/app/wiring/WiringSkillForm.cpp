#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Chat.h"

#include "chat/composer/ComposerModel.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/composer/SkillParamForm.h"
#include "chat/composer/SkillParamPanelView.h"
#include "chat/engine/ChatEngine.h"
#include "chat/ui/ActionCardBar.h"
#include "features/scenehall/DesignService.h"
#include "platform/SettingsStore.h"
#include "state/AppState.h"
#include "ui/HistoryPickerSheet.h"
#include "ui/ThumbnailCache.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QPointer>
#include <QVariantMap>

namespace Wiring {

void wireSkillForm(AppServices& services) {
  FeatureServices& features = services.features();
  SkillParamForm* form = &features.skillForm();
  // The design-history picker belongs to the chat column and lists the design service's
  // records; the download binds the picked image to the slot it was opened for.
  DesignService* history = &features.design();
  HistoryImageFetch* fetch = &features.historyImages();
  QObject::connect(form, &SkillParamForm::historyImageRequested, fetch,
                   [fetch, history,
                    &session = services.client().session()](const std::optional<QString>& slotKey) {
                     fetch->pickingSlot = slotKey;
                     auto* sheet = new HistoryPickerSheet(
                         *history,
                         [fetch = QPointer(fetch)](const QString& url) {
                           if (fetch) fetch->downloadPicked(url);
                         },
                         ThumbnailCache::shared(), session, QApplication::activeWindow());
                     sheet->setObjectName(QStringLiteral("HistoryPickerSheet"));
                     sheet->setAttribute(Qt::WA_DeleteOnClose);
                     sheet->open();
                   });
}

QWidget* makeSkillParamPanel(AppServices& services) {
  return new SkillParamPanelView(services.features().skillForm(), services.theme());
}

QWidget* makeActionCardBar(AppServices& services) {
  AppState& state = services.state();
  return new ActionCardBarHost({
      .engine = services.chatEngine(),
      .theme = services.theme(),
      .openURL = [](const QUrl& url) { QDesktopServices::openUrl(url); },
      .neighbours = services.features().actionCards(),
      .showWarning =
          [guarded = QPointer(&state)](const QString& message) {
            if (guarded) guarded->showBubble(message, BubbleColor::warning, 3);
          },
  });
}

}  // namespace Wiring
