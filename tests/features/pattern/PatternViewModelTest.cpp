// The pattern page's state against the fake service: the design list and its first selection,
// option defaults and their payload, which measurement texts reach a draft or a profile, the
// paper, profiles and sizes filling the form, and replies dropped once the selection, list or
// owner that asked for them has gone.
#include "PatternRig.h"
#include "features/pattern/PatternUnits.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace PatternFixtures;

class PatternViewModelTest : public testing::Test, public PatternRig {
 protected:
  void SetUp() override { ASSERT_TRUE(startPatternRig()); }
  void openPage() {
    ASSERT_TRUE(settled([this](auto done) { model->loadDesigns(std::move(done)); }));
    ASSERT_TRUE(settled([this](auto done) { model->loadProfiles(std::move(done)); }));
  }
  QJsonObject lastDraftBody() const {
    const QList<RecordedRequest> drafts = sentTo("POST", draftPath);
    return drafts.isEmpty() ? QJsonObject() : drafts.last().json();
  }
};

TEST_F(PatternViewModelTest, OpeningGroupsTheDesignsSelectsTheFirstAndResetsItsOptions) {
  fake.on(
      "GET", designsPath,
      FakeReply::envelope(QJsonArray{design("shirt", "衬衫", "上衣"), design("skirt", "半裙", {}),
                                     design("coat", "大衣", "上衣")}));
  bool sawBothSpinners = false;
  QObject::connect(model.get(), &PatternCenterViewModel::isLoadingSchemaChanged, [&] {
    sawBothSpinners |= model->isLoadingSchema() && model->isLoadingDesigns();
  });
  openPage();
  EXPECT_TRUE(sawBothSpinners);
  EXPECT_FALSE(model->isLoadingDesigns());
  EXPECT_FALSE(model->isLoadingSchema());
  const auto groups = model->groupedDesigns();
  ASSERT_EQ(groups.size(), 2);
  EXPECT_EQ(groups[0].first, "上衣");
  EXPECT_EQ(groups[0].second.size(), 2);
  EXPECT_EQ(groups[0].second[1].id, "coat");
  EXPECT_EQ(groups[1].first, "其他");
  EXPECT_EQ(model->selectedDesign()->id, "shirt");
  ASSERT_TRUE(model->standardSizes());
  EXPECT_EQ(model->errorText(), std::nullopt);

  // Defaults: a bool without one is off, a list takes its first choice, a number its min or 0.
  EXPECT_EQ(model->optionBools(), (PatternCenterViewModel::BoolMap{{"pocket", false}}));
  EXPECT_EQ(model->optionStrings(), (PatternCenterViewModel::TextMap{{"collar", "A3"}}));
  EXPECT_EQ(model->optionNumbers(), (PatternCenterViewModel::NumberMap{{"ease", 2}, {"dart", 0}}));
  ASSERT_EQ(model->basicOptionGroups().size(), 2);
  EXPECT_EQ(model->basicOptionGroups()[1].first, "细节");
  EXPECT_EQ(model->advancedOptions().size(), 1);

  // A value kept in the map of another kind is left out of the payload.
  model->setOptionBools({});
  model->setOptionNumber("pocket", 1);
  model->setOptionNumber("ease", 6.5);
  EXPECT_EQ(model->optionsPayload(), (QJsonObject{{"ease", 6.5}, {"collar", "A3"}, {"dart", 0}}));
  model->resetOptionDefaults();
  EXPECT_EQ(model->optionsPayload(),
            (QJsonObject{{"ease", 2}, {"pocket", false}, {"collar", "A3"}, {"dart", 0}}));

  // Loading again with a filled list does nothing, not even clear the error.
  model->setErrorText(QStringLiteral("旧错误"));
  ASSERT_TRUE(settled([this](auto done) { model->loadDesigns(std::move(done)); }));
  EXPECT_EQ(sentTo("GET", designsPath).size(), 1);
  EXPECT_EQ(model->errorText(), QString("旧错误"));
}

TEST_F(PatternViewModelTest, OnlyUsableCentimetreTextsReachTheDraftAndThePaperOnlyWhenChosen) {
  openPage();
  const struct {
    QString text;
    std::optional<double> millimetres;
  } texts[] = {
      {"88", 880}, {"88.5", 885}, {" 88", {}},   {"88cm", {}}, {"0", {}},     {"-3", {}},
      {"", {}},    {"inf", {}},   {"1e400", {}}, {"nan", {}},  {"1e2", 1000}, {"88 ", {}},
  };
  for (const auto& c : texts) {
    SCOPED_TRACE(c.text.toStdString());
    model->setMeasurementsCm({{"chest", "90"}, {"waist", c.text}, {"hip", "96"}});
    ASSERT_TRUE(settled([this](auto done) { model->draft(std::move(done)); }));
    const QJsonObject sent = lastDraftBody().value("measurements").toObject();
    EXPECT_EQ(sent.value("chest").toDouble(), 900);
    EXPECT_EQ(sent.value("hip").toDouble(), 960);
    EXPECT_EQ(sent.contains("waist"), c.millimetres.has_value());
    if (c.millimetres) {
      EXPECT_EQ(sent.value("waist").toDouble(), *c.millimetres);
    }
    EXPECT_EQ(model->requiredMeasurementsFilled(), c.millimetres.has_value());
  }
  EXPECT_FALSE(lastDraftBody().contains("paginate"));
  model->setPaginate("A4");
  ASSERT_TRUE(settled([this](auto done) { model->draft(std::move(done)); }));
  EXPECT_EQ(lastDraftBody().value("paginate").toString(), "A4");
  EXPECT_EQ(lastDraftBody().value("design").toString(), "shirt");
  EXPECT_EQ(model->svg(), smallSvg());

  // Back and forth between millimetres and texts.
  const struct {
    double millimetres;
    QString text;
  } back[] = {{880, "88"}, {885, "88.5"}, {884.4, "88.4"}, {5, "0.5"}, {-15, "-1.5"}};
  for (const auto& c : back) EXPECT_EQ(PatternUnits::centimetreText(c.millimetres), c.text);
}

TEST_F(PatternViewModelTest, DraftsTilingsAndFailuresReplaceOrKeepThePattern) {
  openPage();
  model->setMeasurementsCm({{"chest", "88"}, {"waist", "76"}});
  fake.on("POST", draftPath, FakeReply::envelope(draftReply(smallSvg("t"), tiling(6, 3, 2, "A4"))));
  ASSERT_TRUE(settled([this](auto done) { model->draft(std::move(done)); }));
  EXPECT_EQ(model->pagination(), (PatternPagination{6, 3, 2, "A4"}));

  fake.on("POST", draftPath, FakeReply::raw(502, "<html>bad gateway</html>", "text/html"));
  LogCapture log(QStringLiteral("Pattern"));
  ASSERT_TRUE(settled([this](auto done) { model->draft(std::move(done)); }));
  EXPECT_EQ(model->errorText(), QString("出纸样失败：服务暂时不可用（HTTP 502）"));
  EXPECT_EQ(model->svg(), smallSvg("t"));
  EXPECT_EQ(model->pagination(), (PatternPagination{6, 3, 2, "A4"}));
  EXPECT_EQ(log.messages(), QStringList{"draft 失败 服务暂时不可用（HTTP 502）"});
  EXPECT_FALSE(model->isDrafting());

  // A reply without a tiling clears the one before.
  fake.on("POST", draftPath, FakeReply::envelope(draftReply(smallSvg("u"))));
  ASSERT_TRUE(settled([this](auto done) { model->draft(std::move(done)); }));
  EXPECT_EQ(model->errorText(), std::nullopt);
  EXPECT_EQ(model->pagination(), std::nullopt);

  // Selecting the design again empties its measurements and its pattern.
  ASSERT_TRUE(settled(
      [this](auto done) { model->selectDesign(*model->selectedDesign(), std::move(done)); }));
  EXPECT_TRUE(model->measurementsCm().isEmpty());
  EXPECT_EQ(model->svg(), std::nullopt);
}

TEST_F(PatternViewModelTest, ProfilesMergeSizesReplaceAndSavingSendsTheTrimmedName) {
  const QJsonObject mine{
      {"id", 3}, {"name", "我的"}, {"measurements", QJsonObject{{"chest", 880}, {"waist", 885}}}};
  fake.on("GET", profilesPath, FakeReply::envelope(QJsonArray{mine}));
  openPage();
  ASSERT_EQ(model->profiles().size(), 1);

  model->setMeasurementsCm({{"hip", "96"}, {"chest", "1"}});
  model->applyProfile(model->profiles().first());
  model->applyProfile(model->profiles().first());
  EXPECT_EQ(model->measurementsCm(),
            (PatternCenterViewModel::TextMap{{"chest", "88"}, {"waist", "88.5"}, {"hip", "96"}}));
  model->applyStandardSize(model->standardSizes()->groups.first().sizes.first());
  EXPECT_EQ(model->measurementsCm(),
            (PatternCenterViewModel::TextMap{{"chest", "88"}, {"waist", "76"}}));

  // Blank names do nothing; no usable measurement says so and sends nothing.
  model->setMeasurement("waist", "abc");
  ASSERT_TRUE(settled([this](auto done) { model->saveProfile(" \t ", std::move(done)); }));
  model->setMeasurementsCm({{"chest", "0"}, {"waist", "x"}});
  ASSERT_TRUE(settled([this](auto done) { model->saveProfile("我的", std::move(done)); }));
  EXPECT_EQ(model->errorText(), QString("请先填写测量值再存档案"));
  EXPECT_TRUE(sentTo("PUT", profilesPath).isEmpty());

  // Every usable text is saved, also one the current design does not show.
  model->setMeasurementsCm({{"chest", "88"}, {"neck", "38.5"}, {"waist", "x"}});
  fake.on("PUT", profilesPath, FakeReply::envelope(QJsonObject{{"id", 4}, {"name", "我的"}}));
  fake.on("GET", profilesPath,
          FakeReply::envelope(QJsonArray{
              mine, QJsonObject{{"id", 4}, {"name", "老婆的"}, {"measurements", QJsonObject{}}}}));
  bool sawSaving = false;
  QObject::connect(model.get(), &PatternCenterViewModel::savingProfileChanged,
                   [&] { sawSaving |= model->savingProfile(); });
  ASSERT_TRUE(settled([this](auto done) { model->saveProfile("  我的 ", std::move(done)); }));
  EXPECT_TRUE(sawSaving);
  EXPECT_FALSE(model->savingProfile());
  const QList<RecordedRequest> puts = sentTo("PUT", profilesPath);
  ASSERT_EQ(puts.size(), 1);
  EXPECT_EQ(puts[0].json(),
            (QJsonObject{{"name", "我的"},
                         {"measurements", QJsonObject{{"chest", 880}, {"neck", 385}}}}));
  EXPECT_EQ(model->profiles().size(), 2);
  // A successful save leaves the earlier error line alone.
  EXPECT_EQ(model->errorText(), QString("请先填写测量值再存档案"));

  fake.on("PUT", profilesPath,
          FakeReply::raw(500, R"({"detail":"档案名重复"})", "application/json"));
  ASSERT_TRUE(settled([this](auto done) { model->saveProfile("我的", std::move(done)); }));
  EXPECT_EQ(model->errorText(), QString("保存档案失败：档案名重复"));
}

TEST_F(PatternViewModelTest, ASchemaWithoutItsSizesShowsTheErrorAndKeepsThePreviousOptions) {
  openPage();
  model->setOptionNumber("ease", 9);
  fake.on("GET", designsPath + "/skirt/standardSizes", FakeReply::raw(500, "", "text/plain"));
  LogCapture log(QStringLiteral("Pattern"));
  ASSERT_TRUE(
      settled([this](auto done) { model->selectDesign(model->designs()[1], std::move(done)); }));
  ASSERT_TRUE(model->schema());
  EXPECT_EQ(model->schema()->id, "skirt");
  EXPECT_EQ(model->standardSizes(), std::nullopt);
  EXPECT_EQ(model->errorText(), QString("加载款式参数失败：服务暂时不可用（HTTP 500）"));
  EXPECT_EQ(model->optionNumbers().value("ease"), 9);
  EXPECT_FALSE(model->isLoadingSchema());
  EXPECT_EQ(log.messages(),
            QStringList{"fetchSchema/standardSizes 失败 服务暂时不可用（HTTP 500）"});

  // A failing list leaves nothing selected.
  fake.on("GET", designsPath, FakeReply::json(QJsonObject{{"code", 0}}));
  ASSERT_TRUE(settled([this](auto done) { model->reload(std::move(done)); }));
  EXPECT_EQ(model->errorText(), QString("加载款式失败：接口返回异常 code=0"));
  EXPECT_EQ(model->selectedDesign(), std::nullopt);
  EXPECT_FALSE(model->isLoadingDesigns());
}

TEST_F(PatternViewModelTest, RepliesOfAnEarlierSelectionListOrOwnerChangeNothing) {
  openPage();
  model->setMeasurementsCm({{"chest", "88"}, {"waist", "76"}});

  // A slow draft of the shirt lands after the skirt was chosen: the skirt shows no shirt.
  FakeReply slowDraft = FakeReply::envelope(draftReply(smallSvg("shirt")));
  slowDraft.delay = 300ms;
  fake.on("POST", draftPath, slowDraft);
  bool draftSettled = false;
  model->draft([&] { draftSettled = true; });
  ASSERT_TRUE(
      settled([this](auto done) { model->selectDesign(model->designs()[1], std::move(done)); }));
  ASSERT_TRUE(waitUntil([&] { return draftSettled; }));
  EXPECT_EQ(model->selectedDesign()->id, "skirt");
  EXPECT_EQ(model->svg(), std::nullopt);
  EXPECT_FALSE(model->isDrafting());

  // A slow schema of the shirt lands after the skirt was chosen again.
  FakeReply slowSchema = FakeReply::envelope(shirtSchema());
  slowSchema.delay = 300ms;
  fake.on("GET", designsPath + "/shirt/schema", slowSchema);
  bool shirtSettled = false;
  model->selectDesign(model->designs()[0], [&] { shirtSettled = true; });
  ASSERT_TRUE(
      settled([this](auto done) { model->selectDesign(model->designs()[1], std::move(done)); }));
  ASSERT_TRUE(waitUntil([&] { return shirtSettled; }));
  EXPECT_EQ(model->schema()->id, "skirt");
  EXPECT_FALSE(model->isLoadingSchema());

  // A list asked for before a reload is dropped; the reload's own list shows.
  FakeReply slowList = FakeReply::envelope(QJsonArray{design("old", "旧款", {})});
  slowList.delay = 300ms;
  fake.on("GET", designsPath, slowList);
  model->setDesigns({});
  bool oldListSettled = false;
  model->loadDesigns([&] { oldListSettled = true; });
  fake.on("GET", designsPath, FakeReply::envelope(QJsonArray{design("skirt", "A 字半裙", {})}));
  ASSERT_TRUE(settled([this](auto done) { model->reload(std::move(done)); }));
  ASSERT_TRUE(waitUntil([&] { return oldListSettled; }));
  ASSERT_EQ(model->designs().size(), 1);
  EXPECT_EQ(model->designs()[0].id, "skirt");

  // A draft that lands after a tenant switch belongs to the team before.
  fake.on("POST", draftPath, slowDraft);
  model->setMeasurementsCm({{"chest", "88"}, {"waist", "76"}});
  LogCapture log(QStringLiteral("Pattern"));
  bool lateSettled = false;
  model->draft([&] { lateSettled = true; });
  config->setTenantCode(QStringLiteral("tenant-2"));
  ASSERT_TRUE(waitUntil([&] { return lateSettled; }));
  EXPECT_EQ(model->svg(), std::nullopt);
  EXPECT_FALSE(model->isDrafting());
  EXPECT_EQ(log.messages(), QStringList{"丢弃上一个账号的回复 draft"});
}

}  // namespace
