// The chat column's outputs card and its design-history picker, and a forced skill's turn that
// refers to asset-library images, over the fake service. With VELTO_SCREENSHOT_DIR set, the
// card and the picker are drawn there in light and dark.
#include "AppServicesTestBed.h"

#include "app/ChatColumnView.h"
#include "app/FeatureServices.h"
#include "app/wiring/Chat.h"
#include "chat/composer/ComposerModel.h"
#include "chat/composer/SkillParamPanelView.h"
#include "chat/engine/ChatEngine.h"
#include "chat/engine/EngineDriver.h"
#include "chat/ui/ArtifactsPanelOverlay.h"
#include "chat/ui/ArtifactsPopover.h"
#include "chat/ui/ArtifactsPopoverBody.h"
#include "chat/ui/ChatHeaderBar.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"
#include "ui/HistoryPickerCell.h"
#include "ui/HistoryPickerSheet.h"
#include "ui/ThemeManager.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

using ChatColumnOutputsTest = AppServicesTestBed;

QByteArray pngBytes(QColor colour) {
  QImage image(24, 18, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QJsonObject output(int id, const QString& kind, const QString& title) {
  return {{"id", id}, {"kind", kind}, {"title", title}, {"url", "https://docs.example/" + title}};
}

void saveShots(QWidget& widget, ThemeManager& theme, const QString& name) {
  const QString folder = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
  if (folder.isEmpty()) return;
  QDir().mkpath(folder);
  for (const auto& [mode, suffix] :
       {std::pair(ThemeMode::light, "light"), std::pair(ThemeMode::dark, "dark")}) {
    theme.setThemeMode(mode);
    QCoreApplication::processEvents();  // the theme's restyle and layouts, so the grab draws them
    EXPECT_TRUE(widget.grab().save(
        QDir(folder).filePath(QStringLiteral("%1-%2.png").arg(name, QLatin1String(suffix)))));
  }
  theme.setThemeMode(ThemeMode::light);
}

ForcedSkill skillWithSlot() {
  SceneSlot slot;
  slot.key = QStringLiteral("product");
  slot.label = QStringLiteral("商品图");
  ForcedSkill skill;
  skill.id = QStringLiteral("design.main_image");
  skill.name = QStringLiteral("商品主图");
  skill.sourceSlots = {slot};
  return skill;
}

// The card opens by itself when the shown session's outputs arrive, closes and reopens from
// the header's chip, and at a switch shows the other session's outputs.
TEST_F(ChatColumnOutputsTest, TheOutputsCardFollowsTheShownSession) {
  fake.on("GET", "/api/native/sessions/s-1/artifacts*",
          FakeReply::json(QJsonArray{output(1, "doc", "门店周报"), output(2, "sheet", "毛利表")}));
  fake.on("GET", "/api/native/sessions/s-2/artifacts*",
          FakeReply::json(QJsonArray{output(3, "image", "海报")}));
  AppServices& app = wiredServices();
  std::unique_ptr<QWidget> column(Wiring::makeChatColumn(app));
  column->resize(720, 760);
  column->show();
  auto* overlay = column->findChild<ArtifactsPanelOverlay*>();
  auto* header = column->findChild<ChatHeaderBar*>();
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(header, nullptr);
  const auto rowsShown = [&] {
    ArtifactsPopover* card = overlay->card();
    return card && card->isVisible() ? card->body()->rows().size() : qsizetype(0);
  };

  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-1"));
  ASSERT_TRUE(waitUntil([&] { return rowsShown() == 2; }));
  EXPECT_TRUE(header->showArtifacts());
  const int restingY = ArtifactsPanelOverlay::topInset - ArtifactsPopover::shadowMargins().top();
  ASSERT_TRUE(waitUntil([&] { return ArtifactsPanelOverlay::arrival(overlay->card()) == 1.0; }));
  EXPECT_EQ(overlay->card()->y(), restingY);
  saveShots(*column, app.theme(), QStringLiteral("chat-column-outputs"));

  // Closed, the card slides up and fades out before it goes; opened, it comes down fading in.
  QPointer<ArtifactsPopover> leaving = overlay->card();
  header->artifactsChip()->click();
  EXPECT_EQ(overlay->card(), nullptr);
  EXPECT_FALSE(header->showArtifacts());
  ASSERT_EQ(overlay->leavingCard(), leaving.data());
  EXPECT_TRUE(leaving->isVisible());
  ASSERT_TRUE(waitUntil([&] { return leaving.isNull(); }));
  header->artifactsChip()->click();
  EXPECT_EQ(rowsShown(), 2);
  EXPECT_LT(ArtifactsPanelOverlay::arrival(overlay->card()), 0.5);
  EXPECT_LT(overlay->card()->y(), restingY);
  ASSERT_TRUE(waitUntil([&] { return ArtifactsPanelOverlay::arrival(overlay->card()) == 1.0; }));
  EXPECT_EQ(overlay->card()->y(), restingY);

  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-2"));
  ASSERT_TRUE(waitUntil([&] { return rowsShown() == 1; }));
  EXPECT_EQ(overlay->card()->sessionId(), QStringLiteral("s-2"));
}

// "设计历史" in the forced skill's form opens the picker over the design history; the picked
// image is downloaded into the pending attachments and fills the slot it was opened for.
TEST_F(ChatColumnOutputsTest, APickFromTheDesignHistoryBecomesTheSlotsImage) {
  const QByteArray picture = pngBytes(QColor(230, 120, 60));
  fake.on(
      "GET", "/client/creation/history*",
      FakeReply::envelope(QJsonObject{
          {"total", 1},
          {"records", QJsonArray{QJsonObject{{"taskId", "t-1"},
                                             {"capability", "海报生成"},
                                             {"outputUrl", fake.baseURL() + "/img/full.png"},
                                             {"thumbnailUrl", fake.baseURL() + "/img/full.png"}},
                                 QJsonObject{{"taskId", "t-2"}, {"outputUrl", "x"}}}}}));
  fake.on("GET", "/img/full.png", FakeReply::raw(200, picture, "image/png"));
  AppServices& app = wiredServices();
  std::unique_ptr<QWidget> column(Wiring::makeChatColumn(app));
  column->resize(720, 760);
  column->show();
  app.state().setPendingForcedSkill(skillWithSlot());
  auto* panel = column->findChild<SkillParamPanelView*>();
  ASSERT_NE(panel, nullptr);
  auto* slotRow = panel->findChild<QWidget*>(QStringLiteral("slotRow"));
  ASSERT_NE(slotRow, nullptr);
  auto* pick = slotRow->findChild<QAbstractButton*>(QStringLiteral("pickHistory"));
  ASSERT_NE(pick, nullptr);
  pick->click();

  HistoryPickerSheet* sheet = nullptr;
  ASSERT_TRUE(waitUntil([&] {
    for (QWidget* each : QApplication::topLevelWidgets())
      if (auto* found = qobject_cast<HistoryPickerSheet*>(each); found && found->isVisible())
        sheet = found;
    return sheet && sheet->cells().size() == 1;
  }));
  saveShots(*sheet, app.theme(), QStringLiteral("history-picker-sheet"));
  sheet->cells().constFirst()->click();

  ComposerModel& model = app.features().composer();
  ASSERT_TRUE(waitUntil([&] { return model.pendingAttachments().size() == 1; }));
  const MessageAttachment& added = model.pendingAttachments().constFirst();
  EXPECT_EQ(added.image.data, picture);
  EXPECT_EQ(model.skillSlotImageIds.value(QStringLiteral("product")), added.image.id);
}

// A forced skill's turn whose slot holds an asset-library image goes out only with the image
// downloaded from its stored address; when the download fails nothing goes and the toast says so.
struct AssetCase {
  const char* name;
  const char* path;
  bool sent;
};

class ReferencedAssetTurn : public AppServicesTestBed,
                            public ::testing::WithParamInterface<AssetCase> {};

TEST_P(ReferencedAssetTurn, IsSentOnlyWithTheDownloadedImage) {
  const QByteArray stored = pngBytes(QColor(40, 160, 90));
  fake.on("GET", "/assets/ok.png", FakeReply::raw(200, stored, "image/png"));
  fake.on("GET", "/assets/gone.png", FakeReply::raw(404, "missing"));
  AppServices& app = wiredServices();
  std::unique_ptr<QWidget> column(Wiring::makeChatColumn(app));
  column->show();
  EngineDriver::shown(app.chatEngine()).setCurrentSessionId(QStringLiteral("s-a"));
  ComposerModel& model = app.features().composer();
  QSignalSpy dispatched(&model, &ComposerModel::turnDispatched);
  app.state().setPendingForcedSkill(skillWithSlot());
  const MessageAttachment asset = MessageAttachment::make(
      {.data = pngBytes(Qt::gray),
       .mimeType = QStringLiteral("image/png"),
       .fileName = QStringLiteral("素材.png"),
       .ossUrl = fake.baseURL() + QLatin1String(GetParam().path),
       .assetRef = AssetRefID{QStringLiteral("image"), QStringLiteral("r-1")}});
  model.setPendingAttachments({asset});
  model.bindSlotImage(QStringLiteral("product"), asset.image.id);
  model.setInputText(QStringLiteral("换个背景"));

  model.submitInput();
  if (!GetParam().sent) {
    ASSERT_TRUE(waitUntil([&] { return app.state().showBubble(); }));
    EXPECT_EQ(app.state().bubbleMessage(), QStringLiteral("引用的产物取不到，这条没发出去"));
    EXPECT_EQ(app.state().bubbleColor(), BubbleColor::error);
    EXPECT_EQ(dispatched.count(), 0);
    EXPECT_EQ(model.inputText(), QStringLiteral("换个背景"));
    EXPECT_EQ(model.pendingAttachments(), QList{asset});
    EXPECT_TRUE(app.state().pendingForcedSkill().has_value());
    return;
  }
  ASSERT_TRUE(waitUntil([&] { return dispatched.count() == 1; }));
  const auto sent = dispatched.at(0).at(1).value<QList<MessageAttachment>>();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].image.data, stored);
  EXPECT_NE(sent[0].image.id, asset.image.id);
  EXPECT_FALSE(sent[0].assetRef.has_value());
  EXPECT_EQ(sent[0].image.ossUrl, asset.image.ossUrl);
  EXPECT_TRUE(model.pendingAttachments().isEmpty());
  EXPECT_FALSE(app.state().showBubble());
}

INSTANTIATE_TEST_SUITE_P(ChatColumnOutputsTest, ReferencedAssetTurn,
                         ::testing::Values(AssetCase{"Missing", "/assets/gone.png", false},
                                           AssetCase{"Stored", "/assets/ok.png", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
