#include "agent/computer-use/DesktopLauncher.h"
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/IngestService.h"
#include "app/MenuBarManager.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/Wiring.h"
#include "chat/composer/AttachmentIntake.h"
#include "chat/composer/ComposerModel.h"
#include "chat/engine/WebSocketChatService.h"
#include "chat/list/ChatMessageListView.h"
#include "chat/list/ChatMessagesScrollView.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/AttachmentOpener.h"
#include "chat/ui/ChatImageCache.h"
#include "chat/ui/ChatImagePreview.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/ui/ImageLightbox.h"
#include "chat/ui/LongMessageFold.h"
#include "chat/ui/LongTextReaderWindow.h"
#include "chat/ui/MenuBarChatWindow.h"
#include "chat/ui/MessageRowKit.h"
#include "chat/voice/VoiceModeController.h"
#include "core/AppLogger.h"
#include "core/ConfigManager.h"
#include "platform/AtomicFile.h"
#include "platform/Paths.h"
#include "state/AppState.h"
#include "ui/ImageExportCodec.h"
#include "ui/ThemeManager.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QVBoxLayout>

namespace {

const QString kKitName = QStringLiteral("MessageRowKit");
const QString kRecordName = QStringLiteral("LocalAttachmentRecord");
const QString kChatWindowName = QStringLiteral("chat");

// Opening hands files to the desktop; office files go to the office workspace's editor.
class SystemAttachmentDesktop : public AttachmentDesktop {
 public:
  explicit SystemAttachmentDesktop(AppServices& services) : services_(services) {}
  void open(const QString& path) override { DesktopLauncher::system().open(path); }
  void reveal(const QString& path) override { DesktopLauncher::system().reveal(path); }
  bool openInOfficeEditor(const QString& path) override {
    return Wiring::openAttachmentInOfficeEditor(services_, path);
  }

 private:
  AppServices& services_;
};

QString accountScope(const ConfigManager& config) {
  const auto orLocal = [](const std::optional<QString>& value) {
    return value && !value->isEmpty() ? *value : QStringLiteral("local");
  };
  return orLocal(config.tenantCode()) + QLatin1Char('\n') + orLocal(config.userUnionId());
}

// "保存图片…": PNG stays PNG, everything else is saved as JPEG.
void saveImage(const MessageImage& image, QWidget* parent) {
  const bool png = ImageExportCodec::formatForMIME(image.data) == OssDownloadFormat::png;
  const QString extension = png ? QStringLiteral("png") : QStringLiteral("jpg");
  const QString base = image.fileName ? QFileInfo(*image.fileName).completeBaseName()
                                      : QStringLiteral("velto-image");
  const QString path = QFileDialog::getSaveFileName(
      parent, QString(), base + u'.' + extension,
      png ? QStringLiteral("PNG (*.png)") : QStringLiteral("JPEG (*.jpg)"));
  if (path.isEmpty()) return;
  const QString source = image.ossUrl.value_or(QStringLiteral("(本地图片)"));
  const auto encoded =
      ImageExportCodec::encode(image.data, png ? OssDownloadFormat::png : OssDownloadFormat::jpg);
  if (const auto* failure = std::get_if<ImageExportCodec::Failure>(&encoded)) {
    ImageExportCodec::reportFailure(*failure, source);
    return;
  }
  if (const auto reason =
          replaceFileAtomically(path, std::get<QByteArray>(encoded),
                                {.newFile = AtomicWriteOptions::NewFile::userDefault}))
    ImageExportCodec::reportFailure(ImageExportCodec::Failure::writeFailed(*reason), source);
}

// The files this device attached, owned by the engine; made at the wiring, before any view.
class RecordOwner : public QObject {
 public:
  RecordOwner()
      : records(Paths::appSupportDirectory() + QStringLiteral("/sent_attachment_paths.json")) {
    setObjectName(kRecordName);
  }
  LocalAttachmentRecord records;
};

LocalAttachmentRecord& localRecords(AppServices& services) {
  auto* owner =
      services.chatEngine().findChild<RecordOwner*>(kRecordName, Qt::FindDirectChildrenOnly);
  if (!owner) {
    owner = new RecordOwner;
    owner->setParent(&services.chatEngine());
  }
  return owner->records;
}

// The shared pieces of the message rows, owned by the engine so they live as long as the chat;
// made when the first view asks (the theme exists by then).
class RowKitOwner : public QObject {
 public:
  explicit RowKitOwner(AppServices& services)
      : desktop(services),
        records(localRecords(services)),
        opener(
            {desktop, records, [&config = services.config()] { return accountScope(config); },
             [&state = services.state()](const QString& text, BubbleColor color, double seconds) {
               state.showBubble(text, color, seconds);
             }}),
        reader(MarkdownRenderCache::shared(), services.theme()),
        images{cache,
               services.client().session(),
               [](const QUrl& url) { QDesktopServices::openUrl(url); },
               [&config = services.config()](const QUrl& url) {
                 return ChatMarkdownImageView::isServiceImageAddress(
                     url, {QUrl(config.apiBaseURL()).host().toLower()});
               },
               &preview,
               [](const MessageImage& image) { saveImage(image, nullptr); },
               [&state = services.state()](const MessageImage& image) {
                 if (!image.ossUrl) return;
                 state.closeAllCenters();
                 state.setShowingDesignCenter(true);
               }},
        actions(makeActions(services)),
        kit{services.theme(),
            MarkdownRenderCache::shared(),
            preview,
            images,
            expanded,
            reader,
            opener,
            actions,
            [&conversations = services.conversations()] {
              return MessageActionsFooter::Models{conversations.selectableModels(),
                                                  conversations.modelVendors()};
            }} {
    setObjectName(kKitName);
    reader.routeLink = [router = QPointer<URLSchemeRouter>(&services.router())](const QUrl& link) {
      if (router) router->handle(link);
    };
  }

  static MessageActions makeActions(AppServices& services) {
    WebSocketChatService& engine = services.chatEngine();
    ConversationService& conversations = services.conversations();
    VoiceModeController& voice = Wiring::voiceMode(services);
    return MessageActions({
        .currentSessionId = [&engine] { return engine.currentSessionId(); },
        .messages = [&engine] { return engine.messages(); },
        .isPending = [&engine] { return engine.isPending(); },
        .sendTurn = [&engine](const QString& text) { engine.sendToSessionAgent(text, {}); },
        .setSessionModel =
            [&conversations](const QString& session, const QString& model,
                             std::function<void(bool)> done) {
              conversations.setConversationModel(session, model, std::move(done));
            },
        .rate = [&conversations](const QString& id, const QString& session,
                                 int rating) { conversations.rateMessage(id, session, rating); },
        .playingMessageId = [&voice] { return voice.playingMessageId(); },
        .readAloud = [&voice](const QString& id,
                              const QString& text) { voice.readAloud(id, text); },
        .stopReadAloud = [&voice] { voice.stopReadAloud(); },
        .editUserMessage =
            [&engine](const QString& text) { Q_EMIT engine.chatEditUserMessage(text); },
    });
  }

  SystemAttachmentDesktop desktop;
  LocalAttachmentRecord& records;
  AttachmentOpener opener;
  ChatImageCache cache;
  ChatImagePreview preview;
  LongMessageFold::ExpandedIds expanded;
  LongTextReaderWindow reader;
  ChatImageEnvironment images;
  MessageActions actions;
  MessageRowKit kit;
};

RowKitOwner& rowKitOwner(AppServices& services) {
  auto* owner = services.chatEngine().findChild<RowKitOwner*>(kKitName, Qt::FindDirectChildrenOnly);
  if (!owner) {
    owner = new RowKitOwner(services);
    owner->setParent(&services.chatEngine());
  }
  return *owner;
}

}  // namespace

namespace Wiring {

const MessageRowKit& messageRowKit(AppServices& services) {
  return rowKitOwner(services).kit;
}

QWidget* makeChatWindowView(AppServices& services) {
  RowKitOwner& owner = rowKitOwner(services);
  AppState& state = services.state();
  return new ChatWindowView({
      .engine = services.chatEngine(),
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
            new ChatImageLightboxPresenter(
                host, owner.preview, {owner.images.saveImage, owner.images.openInDesignCenter});
          },
      .mimeType = [](const QString& path) { return IngestService::mimeType(path); },
      .videoLimit =
          [](const QString& path) {
            const std::optional<QString> message = AttachmentIntake::checkVideoFile(path);
            if (message)
              AppLogger::shared().log(QStringLiteral("ChatVideo"),
                                      QStringLiteral("🛑 视频超限未附加 name=") +
                                          QFileInfo(path).fileName() + QStringLiteral(" msg=") +
                                          *message,
                                      AppLogger::Level::warn);
            return message;
          },
      .showVideoLimitToast =
          [&state](const QString& message) { state.showBubble(message, BubbleColor::warning, 5); },
      .recordLocalAttachment = [&records =
                                    owner.records](const QString& path) { records.record(path); },
      .makeOfficeFilesMenu =
          [&services](QWidget* parent) { return makeOfficeFilesMenu(services, parent); },
      .pickFiles =
          [](QWidget* parent) {
            return QFileDialog::getOpenFileNames(parent, QStringLiteral("添加附件"));
          },
  });
}

void wireMenuBarChat(AppServices& services) {
  LocalAttachmentRecord& records = localRecords(services);
  // Files the user attaches in the main composer are this device's own: their cards may open
  // them in place later.
  ComposerModel& composer = Wiring::composer(services);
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
