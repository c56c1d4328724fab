// Review B1-3, F1: an attachment still loading when the user signs out or opens another
// session belongs to the composer it was started in. It never joins the next user's or the
// other session's composer.
#include "ComposerTestBed.h"
#include "chat/composer/HistoryImageFetch.h"
#include "chat/engine/EngineDriver.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrl>

#include <gtest/gtest.h>

#include <tuple>

namespace {

enum class Load { pastedImage, pastedImageFile, file, historyImage, historyImageDecoding };
enum class Change { none, signOut, sessionSwitch };

std::string loadName(Load load) {
  switch (load) {
    case Load::pastedImage:
      return "PastedImage";
    case Load::pastedImageFile:
      return "PastedImageFile";
    case Load::file:
      return "File";
    case Load::historyImage:
      return "HistoryImageDownloading";
    case Load::historyImageDecoding:
      return "HistoryImageDecoding";
  }
  return {};
}

std::string changeName(Change change) {
  switch (change) {
    case Change::none:
      return "NoChange";
    case Change::signOut:
      return "SignOut";
    case Change::sessionSwitch:
      return "SessionSwitch";
  }
  return {};
}

class AttachmentInFlight : public ComposerTestBed {
 protected:
  void SetUp() override {
    ComposerTestBed::SetUp();
    ASSERT_TRUE(dir.isValid());
    fake.on("GET", "/history/a.png", FakeReply::raw(200, pngBytes(), "image/png"));
    fetch = std::make_unique<HistoryImageFetch>(HistoryImageFetch::Environment{
        historySession, *model,
        [this] { return QStringList{QUrl(fake.baseURL()).host().toLower()}; }});
    state->setIsAuthenticated(true);
    showSession(QStringLiteral("A"), {});
  }

  void TearDown() override {
    fetch.reset();
    ComposerTestBed::TearDown();
  }

  static QByteArray pngBytes() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture(4, 4, Qt::red).save(&buffer, "PNG");
    return bytes;
  }

  QString fileWith(const QString& name, const QByteArray& bytes) {
    QFile file(QDir(dir.path()).filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  }

  // Starts `load` without letting the event loop run, so that it is still in flight after.
  void start(Load load) {
    switch (load) {
      case Load::pastedImage:
        model->addPastedImage(picture(4, 4, Qt::red));
        return;
      case Load::pastedImageFile:
        model->addPastedImageFile(fileWith(QStringLiteral("photo.png"), pngBytes()));
        return;
      case Load::file:
        model->addFile(fileWith(QStringLiteral("report.pdf"), "pdf"));
        return;
      case Load::historyImage:
        fetch->pickingSlot = QStringLiteral("main");
        fetch->downloadPicked(fake.baseURL() + "/history/a.png");
        return;
      case Load::historyImageDecoding:
        model->addHistoryImage(pngBytes(), QStringLiteral("image/png"), QStringLiteral("main"),
                               model->attachmentOwner());
        return;
    }
  }

  void apply(Change change) {
    switch (change) {
      case Change::none:
        return;
      case Change::signOut:
        state->logout();
        // The engine's reset leaves no session shown; then the next user signs in.
        EngineDriver::shown(*engine).setCurrentSessionId(std::nullopt);
        config->setUserUnionId(QStringLiteral("user-2"));
        state->setIsAuthenticated(true);
        showSession(QStringLiteral("B"), {});
        return;
      case Change::sessionSwitch:
        EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("B"));
        return;
    }
  }

  // Lets every load that is past its download end: the worker threads done and their
  // results handed to the main thread.
  static void finish() {
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }

  QTemporaryDir dir;
  QNetworkAccessManager historySession;
  std::unique_ptr<HistoryImageFetch> fetch;
};

class AttachmentInFlightTable : public AttachmentInFlight,
                                public testing::WithParamInterface<std::tuple<Load, Change>> {};

TEST_P(AttachmentInFlightTable, JoinsOnlyTheComposerItWasStartedIn) {
  const auto [load, change] = GetParam();
  QSignalSpy ended(fetch.get(), &HistoryImageFetch::finished);
  start(load);
  apply(change);
  if (load == Load::historyImage) {
    ASSERT_TRUE(ended.wait(5000));
  }
  finish();

  if (change == Change::none) {
    ASSERT_EQ(model->pendingAttachments().size(), 1) << "the load itself adds its attachment";
    if (load == Load::historyImage || load == Load::historyImageDecoding) {
      EXPECT_EQ(model->skillSlotImageIds.value("main"),
                model->pendingAttachments().constFirst().image.id);
    }
    return;
  }
  EXPECT_TRUE(model->pendingAttachments().isEmpty())
      << "offered to " << (change == Change::signOut ? "the next user" : "another session");
  EXPECT_TRUE(model->skillSlotImageIds.isEmpty());
  for (const ChatDraft& draft : state->chatDrafts()) EXPECT_TRUE(draft.images.isEmpty());
  // Back in the session it was started in, it is not there either: it was dropped, not kept.
  if (change == Change::sessionSwitch) {
    EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("A"));
    EXPECT_TRUE(model->pendingAttachments().isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    , AttachmentInFlightTable,
    testing::Combine(testing::Values(Load::pastedImage, Load::pastedImageFile, Load::file,
                                     Load::historyImage, Load::historyImageDecoding),
                     testing::Values(Change::none, Change::signOut, Change::sessionSwitch)),
    [](const testing::TestParamInfo<std::tuple<Load, Change>>& info) {
      return loadName(std::get<0>(info.param)) + "_" + changeName(std::get<1>(info.param));
    });

// A file refused for its size after the user moved to another session is not reported there.
TEST_F(AttachmentInFlight, TheRefusalOfAFileOfAnotherSessionIsNotShown) {
  QFile huge(QDir(dir.path()).filePath(QStringLiteral("huge.iso")));
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
  ASSERT_TRUE(huge.resize(209'715'201));
  huge.close();
  model->addFile(huge.fileName());
  EngineDriver::shown(*engine).setCurrentSessionId(QStringLiteral("B"));
  finish();
  EXPECT_NE(state->bubbleMessage().value_or(QString()),
            QStringLiteral("文件「huge.iso」有 201MB，太大了：单个附件不超过 200MB，没有附加。"));

  // In the session it was started in, the refusal shows.
  model->addFile(huge.fileName());
  ASSERT_TRUE(waitUntil([&] {
    return state->bubbleMessage() ==
           QStringLiteral("文件「huge.iso」有 201MB，太大了：单个附件不超过 200MB，没有附加。");
  }));
}

// Two of the review's probes, by name.
TEST_F(AttachmentInFlight, PastedImageInFlightAtSignOutIsNotOfferedToTheNextUser) {
  model->addPastedImage(picture(4, 4, Qt::red));
  apply(Change::signOut);
  finish();
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
}

TEST_F(AttachmentInFlight, FileInFlightAtSessionSwitchDoesNotJoinTheOtherSession) {
  model->addFile(fileWith(QStringLiteral("report.pdf"), "pdf"));
  apply(Change::sessionSwitch);
  finish();
  EXPECT_TRUE(model->pendingAttachments().isEmpty());
}

}  // namespace
