#pragma once

#include "chat/composer/ComposerModel.h"
#include "chat/engine/ChatTurnTestBed.h"
#include "chat/sessions/ConversationService.h"
#include "chat/sessions/SessionFolderRegistry.h"
#include "state/AppState.h"
#include "state/FeatureConfigService.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QNetworkAccessManager>
#include <QWidget>

#include <memory>

// A composer over a signed-in chat engine, a conversation service and an app state, all
// against the fake service: attachments upload through presign, PUT and commit (each object
// named after the attachment's file name), and the chat request answers with one line.
class ComposerTestBed : public ChatTurnTestBed {
 protected:
  void SetUp() override {
    ChatTurnTestBed::SetUp();
    config->setDeviceId(QStringLiteral("device-1"));
    config->setUserUnionId(QStringLiteral("user-1"));
    folders = std::make_unique<SessionFolderRegistry>(*config, supportFolder());
    conversations = std::make_unique<ConversationService>(
        *config, *client, *settings, *engine, *folders, clock, steps.scheduler(), supportFolder());
    features = std::make_unique<FeatureConfigService>(*config, *settings, *client, session);
    state = std::make_unique<AppState>(*config, keychain, *client, *features, *settings, session,
                                       clock);
    model = std::make_unique<ComposerModel>(ComposerModel::Environment{
        .state = *state,
        .engine = *engine,
        .conversations = *conversations,
        .config = *config,
        .officeAccountScope = [] { return QStringLiteral("tenant-1\nuser-1"); },
    });

    fake.on("POST", eventsPath, FakeReply::events({chunk("好。"), done()}));
    fake.on("POST", commitPath, FakeReply::envelope());
    fake.on("POST", presignPath, [this](const RecordedRequest& request) {
      const QString name = request.json().value("fileName").toString();
      return FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/" + name},
                                             {"ossUrl", "https://cdn.test/" + name},
                                             {"uploadId", 7}});
    });
    fake.on("PUT", "/oss/*", FakeReply::raw(200, {}));
  }

  void TearDown() override {
    model.reset();
    conversations.reset();
    state.reset();
    ChatTurnTestBed::TearDown();
  }

  // The content blocks of the last message of the n-th chat request.
  QJsonArray sentContent(qsizetype request = 0) const {
    return requestsTo(eventsPath)
        .value(request)
        .json()
        .value("messages")
        .toArray()
        .last()
        .toObject()
        .value("content")
        .toArray();
  }
  [[nodiscard]] bool waitForAttachments(qsizetype count) {
    return waitUntil([&] { return model->pendingAttachments().size() >= count; },
                     FakeService::kDefaultWait);
  }

  // Chinese text as an input method types it: a composition, then its commit.
  static void typeByInputMethod(QWidget* editor, const QString& text) {
    QInputMethodEvent composing(QStringLiteral("pinyin"), {});
    QApplication::sendEvent(editor, &composing);
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(editor, &commit);
  }

  static QImage picture(int width, int height, Qt::GlobalColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
  }

  QNetworkAccessManager session;
  std::unique_ptr<SessionFolderRegistry> folders;
  std::unique_ptr<ConversationService> conversations;
  std::unique_ptr<FeatureConfigService> features;
  std::unique_ptr<AppState> state;
  std::unique_ptr<ComposerModel> model;
};
