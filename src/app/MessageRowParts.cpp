#include "app/MessageRowParts.h"

#include "agent/computer-use/DesktopLauncher.h"
#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "app/URLSchemeRouter.h"
#include "app/wiring/Office.h"
#include "chat/engine/ChatEngine.h"
#include "chat/render/MarkdownRenderCache.h"
#include "chat/sessions/ConversationService.h"
#include "chat/ui/ChatMarkdownImageView.h"
#include "chat/voice/VoiceModeController.h"
#include "core/ConfigManager.h"
#include "platform/AtomicFile.h"
#include "state/AppState.h"
#include "ui/ImageExportCodec.h"
#include "ui/ThemeManager.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

namespace {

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

MessageActions messageActions(AppServices& services, VoiceModeController& voice) {
  WebSocketChatService& engine = services.chatEngine();
  ConversationService& conversations = services.conversations();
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
      .readAloud = [&voice](const QString& id, const QString& text) { voice.readAloud(id, text); },
      .stopReadAloud = [&voice] { voice.stopReadAloud(); },
      .editUserMessage =
          [&engine](const QString& text) { Q_EMIT engine.chatEditUserMessage(text); },
  });
}

}  // namespace

MessageRowParts::MessageRowParts(AppServices& services, LocalAttachmentRecord& records,
                                 VoiceModeController& voice)
    : desktop(std::make_unique<SystemAttachmentDesktop>(services)),
      records(records),
      opener({*desktop, records, [&config = services.config()] { return accountScope(config); },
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
             std::make_shared<ChatImageNeighbours>()},
      actions(messageActions(services, voice)),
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
  reader.routeLink = [router = QPointer<URLSchemeRouter>(&services.router())](const QUrl& link) {
    if (router) router->handle(link);
  };
}

MessageRowParts::~MessageRowParts() = default;
