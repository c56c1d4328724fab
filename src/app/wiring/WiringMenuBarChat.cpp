#include "agent/actions/RunChanges.h"
#include "agent/computer-use/DesktopLauncher.h"
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/IngestService.h"
#include "app/MenuBarManager.h"
#include "app/MessageRowParts.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/Chat.h"
#include "app/wiring/Office.h"
#include "app/wiring/Shell.h"
#include "app/wiring/Web.h"
#include "chat/composer/AttachmentIntake.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatEngine.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatImagePreview.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/HeldChangesDecisions.h"
#include "chat/ui/ImageLightbox.h"
#include "chat/ui/LongMessageFold.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "chat/ui/MenuBarChatWindow.h"
#include "chat/ui/MessageRowKit.h"
#include "chat/voice/VoiceModeController.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "core/LoggedText.h"
#include "features/scenehall/DesignService.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "ui/ImageExportCodec.h"
#include "ui/ThemeManager.h"
#include "web/host/EmbeddedWebHost.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kChatWindowName = QStringLiteral("chat");

// A design result's image shown in the design centre, every other centre closed: at its
// record when the design history holds it, else at the centre's home with the history loaded
// again (the result may be newer than the list).
class StateChatImages : public ChatImageDesignCenter {
 public:
  StateChatImages(AppState& state, DesignService& design) : state_(&state), design_(&design) {}
  void openInDesignCenter(const MessageImage& image) override {
    if (!image.ossUrl || !state_ || !design_) return;
    DesignWebNavTarget target;
    if (const auto found = design_->locateResult(*image.ossUrl)) {
      target.taskId = found->first;
      target.resultIndex = found->second;
    } else {
      design_->loadHistory();
      target.page = QStringLiteral("home");
    }
    state_->closeAllCenters();
    state_->setShowingDesignCenter(true);
    if (EmbeddedWebHost* host = Wiring::designSiteHost())
      host->navigate(target, DesignNavEntry::chatImage);
  }

 private:
  QPointer<AppState> state_;
  QPointer<DesignService> design_;
};

// A "velto://" link clicked in a message, to the app's router; nothing once it is gone.
class RouterChatRows : public ChatRowLinks {
 public:
  explicit RouterChatRows(URLSchemeRouter& router) : router_(&router) {}
  void routeLink(const QUrl& link) override {
    if (router_) router_->handle(link);
  }

 private:
  QPointer<URLSchemeRouter> router_;
};

// A card's local file in the app state's preview, which reports a missing file.
class StateChatRows : public ChatRowFilePreview {
 public:
  explicit StateChatRows(AppState& state) : state_(&state) {}
  void openFilePreview(const QString& path) override {
    if (state_) state_->openFilePreview(path);
  }

 private:
  QPointer<AppState> state_;
};

// A held-changes card's decision, in the agent's store of the run: the store on this computer
// is the truth, whatever the session caches say. Stateless, so any thread may ask.
class RunChangesDecisions : public HeldChangesDecisions {
 public:
  Decision decision(const QString& id) const override { return fromRun(RunChanges::decision(id)); }
  std::optional<QList<HeldChangesData::Change>> changes(const QString& id) const override {
    if (RunChanges::decision(id) == RunChanges::Decision::unknown) return std::nullopt;
    QList<HeldChangesData::Change> changes;
    for (const RunChanges::HeldChange& held : RunChanges::heldChanges(id))
      changes.append({held.path, held.change, held.kind, held.why});
    return changes;
  }
  Decision decide(const QString& id, bool keep) override {
    return fromRun(RunChanges::decide(id, keep));
  }

 private:
  static Decision fromRun(RunChanges::Decision decision) {
    switch (decision) {
      case RunChanges::Decision::pending:
        return Decision::pending;
      case RunChanges::Decision::kept:
        return Decision::kept;
      case RunChanges::Decision::dropped:
        return Decision::dropped;
      case RunChanges::Decision::unknown:
        return Decision::unknown;
    }
    return Decision::unknown;
  }
};

}  // namespace

namespace Wiring {

namespace {

// The office workspace's files menu in the small chat window's row above the composer.
class WorkspaceChatWindow : public ChatWindowOffice {
 public:
  explicit WorkspaceChatWindow(AppServices& services) : services_(services) {}
  QWidget* makeOfficeFilesMenu(QWidget* parent) override {
    return Wiring::makeOfficeFilesMenu(services_, parent);
  }

 private:
  AppServices& services_;
};

}  // namespace

QWidget* makeChatWindowView(AppServices& services) {
  MessageRowParts& owner = services.features().messageRows();
  AppState& state = services.state();
  return new ChatWindowView({
      .engine = services.chatEngine(),
      .conversations = services.conversations(),
      .state = state,
      .theme = services.theme(),
      .preview = owner.preview,
      .makeList =
          [&services](QWidget* parent) {
            QWidget* list = makeMessageList(services);
            list->setParent(parent);
            return list;
          },
      .scrollListToBottom =
          [](QWidget* list) {
            if (auto* messages = qobject_cast<ChatMessagesScrollView*>(list))
              messages->list()->scrollToNewest();
          },
      .presentLightbox =
          [&owner](QWidget* host) {
            new ChatImageLightboxPresenter(host, owner.preview,
                                           {owner.images.saveImage, owner.images.neighbours});
          },
      .mimeType = [](const QString& path) { return IngestService::mimeType(path); },
      .videoLimit =
          [](const QString& path) {
            const std::optional<QString> message = AttachmentIntake::checkVideoFile(path);
            if (message)
              AppLogger::shared().log(QStringLiteral("ChatVideo"),
                                      QStringLiteral("🛑 视频超限未附加 name=") +
                                          LoggedText::path(path) + QStringLiteral(" size=") +
                                          QString::number(QFileInfo(path).size()),
                                      AppLogger::Level::warn);
            return message;
          },
      .showVideoLimitToast =
          [&state](const QString& message) { state.showBubble(message, BubbleColor::warning, 5); },
      .recordLocalAttachment = [&records =
                                    owner.records](const QString& path) { records.record(path); },
      .neighbours = services.features().chatWindow(),
      .pickFiles =
          [](QWidget* parent) {
            return QFileDialog::getOpenFileNames(parent, QStringLiteral("添加附件"));
          },
  });
}

void wireMenuBarChat(AppServices& services) {
  services.features().messageRows().images.neighbours->designCenter.bind(
      std::make_shared<StateChatImages>(services.state(), services.features().design()));
  services.features().chatWindow()->office.bind(std::make_shared<WorkspaceChatWindow>(services));
  ChatRowNeighbours& rows = *services.features().messageRows().rows;
  rows.links.bind(std::make_shared<RouterChatRows>(services.router()));
  rows.filePreview.bind(std::make_shared<StateChatRows>(services.state()));
  rows.heldChanges.bind(std::make_shared<RunChangesDecisions>());
  LocalAttachmentRecord& records = services.features().localAttachments();
  // Files the user attaches in the main composer are this device's own: their cards may open
  // them in place later.
  ComposerModel& composer = services.features().composer();
  QObject::connect(&composer, &ComposerModel::pendingAttachmentsChanged, &composer,
                   [&composer, &records] {
                     for (const MessageAttachment& attachment : composer.pendingAttachments())
                       if (attachment.image.localPath) records.record(*attachment.image.localPath);
                   });

  services.menuBar().chatWindowOpener = [&services] {
    services.state().setIsChatWindowOpen(true);
    showToolWindow(kChatWindowName, {480, 600}, [&services] {
      auto* window = new QWidget(nullptr, Qt::Window);
      window->setWindowTitle(QStringLiteral("AI 聊天"));
      auto* layout = new QVBoxLayout(window);
      layout->setContentsMargins(0, 0, 0, 0);
      layout->addWidget(makeChatWindowView(services));
      // The window shows the engine's state; it goes with the engine.
      QObject::connect(&services.chatEngine(), &QObject::destroyed, window,
                       [window] { delete window; });
      return window;
    });
  };
}

}  // namespace Wiring
