// The expense pane's views offscreen over the service and the fake service: the chat with its
// introduction, banner and sheet; the pending list's states, ticks, counters and deletion; the
// bill form's total, invoices, edits and autofill; and the field widgets.
#include "ExpenseRig.h"

#include "features/expense/BillFormEditor.h"
#include "features/expense/EditableTextField.h"
#include "features/expense/ExpenseBillFormView.h"
#include "features/expense/ExpenseBubble.h"
#include "features/expense/ExpenseChatView.h"
#include "features/expense/ExpensePane.h"
#include "features/expense/ExpensePendingListView.h"
#include "features/expense/ExpensePickerRow.h"
#include "features/expense/ExpenseViewKit.h"
#include "features/expense/FormFieldRow.h"
#include "features/expense/InvoiceRow.h"
#include "features/expense/InvoiceSummaryRow.h"
#include "features/expense/RemoteOptionsPager.h"
#include "features/expense/RemoteSelectField.h"
#include "features/expense/SelectTriggerLabel.h"
#include "features/expense/StaticSelectField.h"
#include "features/expense/TransientInvoiceRow.h"
#include "platform/Clock.h"
#include "support/FinishedReplies.h"
#include "support/LiesInside.h"
#include "support/ScreenshotSettle.h"
#include "ui/KitButton.h"
#include "ui/KitConfirmSheet.h"
#include "ui/KitMenu.h"
#include "ui/KitSymbolButton.h"
#include "ui/KitTextField.h"
#include "ui/ThemeManager.h"
#include "ui/ThemeMode.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTest>

namespace {

class ExpenseViewsTest : public ExpenseRig {
 protected:
  void TearDown() override {
    setTheme(false);
    ExpenseRig::TearDown();
  }
  static void setTheme(bool dark) {
    ThemeManager::shared().setThemeMode(dark ? ThemeMode::dark : ThemeMode::light);
    ThemeManager::shared().updateTheme();
    QApplication::processEvents();
  }
  // Saved as <name>-light.png and <name>-dark.png when VELTO_SCREENSHOT_DIR is set.
  static void shootBoth(QWidget& widget, const QString& name) {
    const QString dir = qEnvironmentVariable("VELTO_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (bool dark : {false, true}) {
      setTheme(dark);
      settleForScreenshot(*widget.window());
      EXPECT_TRUE(widget.window()->grab().save(QDir(dir).filePath(
          name + (dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png")))));
    }
    setTheme(false);
  }
  static QJsonObject formSections() {
    const QJsonObject remote{{"type", "remote"}, {"source", "project"}, {"dependsOn", QJsonArray{"dept"}}};
    return QJsonObject{
        {"billFields",
         QJsonObject{{"label", "基本信息"},
                     {"fields",
                      QJsonArray{
                          QJsonObject{{"key", "title"}, {"label", "标题"}, {"value", "三月差旅"}, {"required", true}},
                          QJsonObject{{"key", "dept"}, {"label", "部门"}, {"widget", "select"}, {"value", "d1"},
                                      {"valueLabel", "研发部"},
                                      {"options", QJsonObject{{"items", QJsonArray{QJsonObject{{"value", "d1"}, {"label", "研发部"}},
                                                                                  QJsonObject{{"value", "d2"}, {"label", "财务部"}}}},
                                                              {"autofill", QJsonObject{{"fetch", "deptFill"}}}}}},
                          QJsonObject{{"key", "project"}, {"label", "项目"}, {"widget", "select"}, {"value", "p1"},
                                      {"valueLabel", "星河"}, {"required", true}, {"options", remote}},
                          QJsonObject{{"key", "costAmount"}, {"label", "金额"}, {"value", "1234.5"}, {"editable", false}},
                          QJsonObject{{"key", "note"}, {"label", "备注"}, {"widget", "text"}, {"value", "北京出差"}}}}}},
        {"invoiceFields",
         QJsonObject{{"label", "发票信息"},
                     {"fields",
                      QJsonArray{
                          QJsonArray{QJsonObject{{"key", "billType"}, {"value", "增值税普通发票"}},
                                     QJsonObject{{"key", "invoiceNumber"}, {"value", "0451"}},
                                     QJsonObject{{"key", "totalAmountTax"}, {"value", "100"}},
                                     QJsonObject{{"key", "amount"}, {"value", "90"}}},
                          QJsonArray{QJsonObject{{"key", "billType"}, {"value", ""}},
                                     QJsonObject{{"key", "totalAmountTax"}, {"value", "约"}},
                                     QJsonObject{{"key", "amount"}, {"value", "90"}}},
                          QJsonArray{QJsonObject{{"key", "invoiceNumber"}, {"value", ""}}}}}}}};
  }
  ManualClock listClock;
};

TEST_F(ExpenseViewsTest, TheChatShowsItsIntroductionBannerAndMessages) {
  loadInvoices(5);
  ExpenseChatView chat(*service);
  chat.resize(560, 560);
  chat.show();
  EXPECT_TRUE(chat.introShown());
  ASSERT_EQ(chat.exampleButtons().size(), 3);
  EXPECT_EQ(chat.exampleButtons()[0]->text(), "「报销第 1、2、3 张」");
  EXPECT_FALSE(chat.bannerShown());
  service->setErrorMessage(QStringLiteral("服务返回异常（HTTP 502）"));
  EXPECT_TRUE(chat.bannerShown());
  EXPECT_EQ(chat.bannerText(), "服务返回异常（HTTP 502）");
  shootBoth(chat, QStringLiteral("expense-chat"));
  // The lines under the header and above the composer draw in the separator colour.
  const QImage drawn = chat.grab().toImage();
  int lines = 0;
  for (const QWidget* line : chat.findChildren<QWidget*>()) {
    if (line->minimumHeight() != 1 || line->maximumHeight() != 1 || !line->isVisible()) continue;
    ++lines;
    const QPoint middle = line->mapTo(&chat, QPoint(line->width() / 2, 0));
    EXPECT_EQ(drawn.pixelColor(middle * drawn.devicePixelRatio()).rgb(),
              ExpenseViewKit::colours().separator.rgb());
  }
  EXPECT_EQ(lines, 2);

  // Spaces only: the button is off, Return empties the field and adds nothing.
  chat.composer()->setPlainText(QStringLiteral("  \t"));
  EXPECT_FALSE(chat.sendButton()->isEnabled());
  QTest::keyClick(chat.composer(), Qt::Key_Return);
  EXPECT_TRUE(chat.composer()->toPlainText().isEmpty());
  EXPECT_TRUE(service->messages().isEmpty());
  // Line breaks only: the button is on, and the service ignores the blank line.
  chat.composer()->setPlainText(QStringLiteral("\n\n"));
  EXPECT_TRUE(chat.sendButton()->isEnabled());

  // An example goes through the same rules and leaves the composer alone.
  fake.on("POST", "/client/expense/bill/build-bill", FakeReply::envelope(QJsonObject{}));
  chat.composer()->setPlainText(QStringLiteral("草稿"));
  chat.exampleButtons()[1]->click();
  EXPECT_EQ(chat.composer()->toPlainText(), "草稿");
  ASSERT_EQ(chat.bubbles().size(), 2);
  EXPECT_FALSE(chat.introShown());
  EXPECT_EQ(chat.bubbles()[0]->text(), "全部报销");
  shootBoth(chat, QStringLiteral("expense-chat-messages"));
  chat.clearButton()->click();
  EXPECT_TRUE(chat.introShown());
  EXPECT_FALSE(chat.bannerShown());
}

TEST_F(ExpenseViewsTest, BubblesTakeTheirTextsWidthUpToTheirWidestAndNeverCutIt) {
  ExpenseChatView chat(*service);
  chat.resize(560, 560);
  chat.show();
  const QString shortText = QStringLiteral("正在为勾选的 2 张发票生成报销单预览…");
  const QString longText = shortText.repeated(6);
  using Role = ExpenseChatMessage::Role;
  service->setMessages({ExpenseChatMessage::make(Role::assistant, shortText),
                        ExpenseChatMessage::make(Role::assistant, longText),
                        ExpenseChatMessage::make(Role::user, QStringLiteral("报销勾选的发票"))});
  ASSERT_EQ(chat.bubbles().size(), 3);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return chat.bubbles()[1]->bubble()->width() == ExpenseBubble::maxBubbleWidth;
  }));
  // A short message stays on one line, as wide as its text.
  QWidget* brief = chat.bubbles()[0]->bubble();
  const auto* briefText = brief->findChild<QLabel*>();
  ASSERT_TRUE(briefText);
  EXPECT_GE(briefText->width(), briefText->fontMetrics().horizontalAdvance(shortText));
  EXPECT_LT(briefText->height(), 2 * briefText->fontMetrics().lineSpacing());
  // A long one wraps at the widest and gets every line it needs.
  const auto* longLabel = chat.bubbles()[1]->bubble()->findChild<QLabel*>();
  ASSERT_TRUE(longLabel);
  EXPECT_GE(longLabel->height(), longLabel->heightForWidth(longLabel->width()));
  EXPECT_GT(longLabel->height(), 2 * longLabel->fontMetrics().lineSpacing());
  // The user's bubble sits at the trailing edge of its row.
  const ExpenseBubble* mine = chat.bubbles()[2];
  EXPECT_EQ(mine->bubble()->geometry().right(), mine->width() - 1);
}

TEST_F(ExpenseViewsTest, AtTheSmallestWindowThePaneKeepsItsButtonsInView) {
  ManualClock clock;
  ExpensePane pane(*service, clock);
  fake.on("GET", "/client/expense/invoices",
          FakeReply::envelope(QJsonArray{invoice(QStringLiteral("i1"), QStringLiteral("10.00"),
                                                 QStringLiteral("上海静安酒店住宿发票-三月.pdf"))}));
  service->setMessages({ExpenseChatMessage::make(ExpenseChatMessage::Role::user,
                                                 QStringLiteral("报销第 1 张"))});
  // The 659-point page less the office centre's tool list and its divider.
  pane.resize(659 - 160 - 1, 560);
  pane.show();
  ExpensePendingListView* list = pane.pendingList();
  ExpenseChatView* chat = pane.chat();
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return !service->pendingInvoices().isEmpty() && liesInside(*list->startButton(), pane);
  }));
  // The column's slide in ends by taking its fade away.
  ASSERT_TRUE(waitUntil([&] { return list->graphicsEffect() == nullptr; }));
  shootBoth(pane, QStringLiteral("expense-pane-smallest"));
  ASSERT_EQ(chat->bubbles().size(), 1);
  ASSERT_EQ(list->invoiceRows().size(), 1);
  for (QWidget* widget : std::initializer_list<QWidget*>{
           list->uploadButton(), list->startButton(), list->refreshButton(), chat->clearButton(),
           chat->sendButton(), chat->bubbles()[0]->bubble(), list->invoiceRows()[0]})
    EXPECT_TRUE(liesInside(*widget, pane)) << widget->metaObject()->className();
  EXPECT_EQ(pane.width(), 659 - 160 - 1);
  EXPECT_GE(chat->width(), ExpenseChatView::minimumChatWidth);
  EXPECT_GE(list->width(), ExpensePendingListView::narrowWidth);
  // With room the list has its full column.
  pane.resize(900, 560);
  ASSERT_TRUE(waitUntil([&] {
    QApplication::processEvents();
    return list->width() == ExpensePendingListView::columnWidth;
  }));
}

TEST_F(ExpenseViewsTest, TheSheetOpensWithAPreviewAndClosingEndsIt) {
  ExpenseChatView chat(*service);
  chat.resize(600, 700);
  chat.show();
  service->setForm(BillForm::parse(formSections()));
  service->setShowPreview(true);
  ASSERT_TRUE(chat.sheet());
  EXPECT_EQ(chat.sheet()->size(), QSize(580, 640));
  EXPECT_EQ(chat.sheet()->windowModality(), Qt::WindowModal);
  chat.sheet()->cancelButton()->click();
  EXPECT_FALSE(service->showPreview());
  EXPECT_TRUE(service->form());  // the service's form stays as it was
}

TEST_F(ExpenseViewsTest, ThePendingListFollowsTheServiceState) {
  ExpensePendingListView list(*service, listClock);
  list.resize(300, 520);
  fake.on("GET", "/client/expense/invoices",
          FakeReply::envelope(QJsonArray{}).withDelay(std::chrono::milliseconds(1500)));
  list.show();  // the first showing loads
  EXPECT_EQ(list.body(), ExpensePendingListView::Body::spinner);
  shootBoth(list, QStringLiteral("expense-pending-loading"));
  ASSERT_TRUE(waitUntil([&] { return !service->isLoadingList(); }));
  EXPECT_EQ(list.body(), ExpensePendingListView::Body::empty);
  EXPECT_EQ(list.startButton()->text(), "发起报销");
  EXPECT_FALSE(list.startButton()->isEnabled());
  shootBoth(list, QStringLiteral("expense-pending-empty"));

  // Uploads with no invoice show as rows, uncounted.
  service->setTransientRows({ExpenseRow{"r1", ExpenseRow::Status::processing, "扫描件.jpg", {}, {}},
                             ExpenseRow{"r2", ExpenseRow::Status::failed, "旧票.pdf",
                                        QStringLiteral("发票已作废，请核对后重新上传"), {}}});
  EXPECT_EQ(list.body(), ExpensePendingListView::Body::list);
  EXPECT_EQ(list.countText(), "");
  ASSERT_EQ(list.transientRows().size(), 2);
  EXPECT_EQ(list.transientRows()[0]->statusText(), "识别中 0s · 通常 10~20 秒");
  listClock.advanceMSecs(2400);
  list.tickCounters();
  EXPECT_EQ(list.transientRows()[0]->statusText(), "识别中 2s · 通常 10~20 秒");
  EXPECT_EQ(list.transientRows()[1]->statusText(), "发票已作废，请核对后重新上传");
  EXPECT_TRUE(list.counterRunning());

  fake.on("GET", "/client/expense/invoices",
          FakeReply::envelope(QJsonArray{invoice("a", 88, "餐饮发票.pdf"),
                                         QJsonObject{{"invoiceId", "b"}, {"totalAmount", ""}}}));
  service->loadPendingInvoices();
  ASSERT_TRUE(waitUntil([&] { return list.invoiceRows().size() == 2; }));
  EXPECT_EQ(list.countText(), "2");
  const InvoiceRow* bare = list.invoiceRows()[1];
  EXPECT_EQ(InvoiceRow::title(bare->invoice()), "发票 ");
  EXPECT_EQ(bare->numberText(), "");
  EXPECT_EQ(bare->amountText(), "");
  EXPECT_EQ(list.invoiceRows()[0]->amountText(), "¥88.00");

  // The mark toggles once; a click on the row toggles too.
  list.invoiceRows()[0]->markButton()->click();
  EXPECT_EQ(service->selectedIds(), (QSet<QString>{"a"}));
  QTest::mouseClick(list.invoiceRows()[1], Qt::LeftButton, {},
                    list.invoiceRows()[1]->rect().center());
  EXPECT_EQ(list.startButton()->text(), "发起报销（2）");
  EXPECT_TRUE(list.startButton()->isEnabled());
  service->setIsSubmitting(true);
  EXPECT_FALSE(list.startButton()->isEnabled());
  service->setIsSubmitting(false);
  shootBoth(list, QStringLiteral("expense-pending-rows"));

  // Removing a failed row sends nothing.
  const qsizetype sent = fake.requests().size();
  list.transientRows()[1]->dismissButton()->click();
  EXPECT_EQ(service->transientRows().size(), 1);
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(ExpenseViewsTest, DeletingAnInvoiceAsksFirst) {
  loadInvoices(2);
  ExpensePendingListView list(*service, listClock);
  list.resize(300, 400);
  list.show();  // the first showing loads the list again
  // That load's answer still holds both invoices: taken in after the deletion's, in the same pass
  // of events, it would bring the deleted one back before the wait below looks.
  ASSERT_TRUE(waitUntil([&] { return !service->isLoadingList(); }));
  fake.on("POST", "/client/expense/invoice/delete", FakeReply::envelope());
  list.invoiceRows()[0]->deleteButton()->click();
  auto* sheet = list.findChild<KitConfirmSheet*>();
  ASSERT_TRUE(sheet);
  sheet->cancel();
  ASSERT_TRUE(waitUntil([&] { return !list.findChild<KitConfirmSheet*>(); }));  // closed
  EXPECT_TRUE(requestsTo("/client/expense/invoice/delete").isEmpty());
  list.invoiceRows()[0]->deleteButton()->click();
  sheet = list.findChild<KitConfirmSheet*>();
  ASSERT_TRUE(sheet);
  sheet->confirm();
  ASSERT_TRUE(waitUntil([&] { return service->pendingInvoices().size() == 1; }));
  // Only the confirmed deletion was asked: a cancelled one would have been sent before it.
  ASSERT_EQ(requestsTo("/client/expense/invoice/delete").size(), 1);
  EXPECT_EQ(requestsTo("/client/expense/invoice/delete").first().json()["invoiceId"], "i1");
}

TEST_F(ExpenseViewsTest, TheBillFormShowsInvoicesTotalAndEditsWithoutAnOpeningEdit) {
  fake.on("GET", "/client/expense/options/*", FakeReply::envelope(QJsonObject{}));
  service->setErrorMessage(QStringLiteral("旧错误"));
  ExpenseBillFormView sheet(*service, BillForm::parse(formSections()));
  sheet.show();
  QApplication::processEvents();
  EXPECT_EQ(sheet.totalText(), "合计 ¥1234.50");
  EXPECT_EQ(sheet.invoiceHeading(), "发票信息（3 张）");
  ASSERT_EQ(sheet.invoiceRows().size(), 3);
  EXPECT_EQ(sheet.invoiceRows()[0]->titleText(), "增值税普通发票");
  EXPECT_EQ(sheet.invoiceRows()[0]->numberText(), "No.0451");
  EXPECT_EQ(sheet.invoiceRows()[0]->amountText(), "¥100.00");
  EXPECT_EQ(sheet.invoiceRows()[1]->titleText(), "发票");
  EXPECT_EQ(sheet.invoiceRows()[1]->amountText(), "¥90.00");
  EXPECT_EQ(sheet.invoiceRows()[2]->amountText(), "¥0.00");
  EXPECT_TRUE(sheet.errorBandShown());
  shootBoth(sheet, QStringLiteral("expense-bill-form"));

  // Coming on screen is no edit: nothing asked, nothing emptied, the band stays. A later
  // request marks the point by which an opening edit's request would have come.
  service->fetchOptions(QStringLiteral("marker"), {}, [](const Outcome<QJsonObject>&) {});
  ASSERT_TRUE(waitForRequestsTo("/client/expense/options/marker"));
  EXPECT_EQ(fake.requests().size(), 1);
  EXPECT_EQ(sheet.editor().form().billValue("project"), "p1");
  EXPECT_EQ(service->errorMessage(), "旧错误");

  // A typed edit is stored and hides the band.
  auto* title = qobject_cast<EditableTextField*>(sheet.fieldRow("title")->input());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "三月差旅");
  ASSERT_TRUE(title->isMultiLine());  // a field without "widget" is a "text" field
  title->box()->moveCursor(QTextCursor::End);
  QTest::keyClicks(title->box(), QStringLiteral("!"));
  EXPECT_EQ(sheet.editor().form().billValue("title"), "三月差旅!");
  EXPECT_FALSE(sheet.errorBandShown());

  // A required field left blank: the service's message in the band, nothing sent.
  title->setTextAsTyped(QString());
  sheet.confirmButton()->click();
  EXPECT_EQ(sheet.errorText(), "请先填写「标题」");
  EXPECT_TRUE(requestsTo("/client/expense/bill/confirm-bill").isEmpty());
}

TEST_F(ExpenseViewsTest, AutofillRepliesBelongToTheirEdit) {
  // The first edit's reply is slow and would fill "项目"; the second edit's reply fills the title.
  fake.on("GET", "/client/expense/options/deptFill", [](const RecordedRequest& request) {
    if (request.query.queryItemValue("dept") == "d2")
      return FakeReply::envelope(QJsonObject{{"patch", QJsonObject{{"project", QJsonObject{{"value", "p9"}, {"valueLabel", "旧"}}}}}})
          .withDelay(std::chrono::milliseconds(300));
    return FakeReply::envelope(QJsonObject{{"patch", QJsonObject{{"title", QJsonObject{{"value", "自动标题"}}}}}});
  });
  FinishedReplies replies(session);
  ExpenseBillFormView sheet(*service, BillForm::parse(formSections()));
  sheet.editor().handleEdit("dept", "d2", QStringLiteral("财务部"));
  EXPECT_EQ(sheet.editor().form().billValue("project"), "p1");  // kept until the reply
  sheet.editor().handleEdit("dept", "d1", QStringLiteral("研发部"));
  ASSERT_TRUE(replies.waitFor(2));  // the slow one too
  const BillForm& form = sheet.editor().form();
  EXPECT_EQ(form.billValue("title"), "自动标题");
  // The overtaken reply's "p9" never landed; the newer edit emptied the dependant.
  EXPECT_EQ(form.billValue("project"), "");
}

TEST_F(ExpenseViewsTest, FieldRowsChooseTheirWidget) {
  const auto kindOf = [](const QJsonObject& object) {
    return FormFieldRow::kindFor(FormField::parse(object));
  };
  const QJsonObject remote{{"type", "remote"}};
  EXPECT_EQ(kindOf({{"editable", false}, {"widget", "select"}}), FormFieldRow::Kind::readOnly);
  EXPECT_EQ(kindOf({{"widget", "select"}}), FormFieldRow::Kind::text);
  EXPECT_EQ(kindOf({{"widget", "select"}, {"options", QJsonObject{}}}), FormFieldRow::Kind::staticSelect);
  EXPECT_EQ(kindOf({{"widget", "select"}, {"options", QJsonObject{{"type", "Remote"}}}}),
            FormFieldRow::Kind::staticSelect);
  EXPECT_EQ(kindOf({{"widget", "select"}, {"options", remote}}), FormFieldRow::Kind::remoteSelect);

  FormFieldRow readOnly(*service, FormField::parse({{"editable", false}, {"label", "金额"}}), true, {},
                        [](const QString&, const std::optional<QString>&) {});
  EXPECT_EQ(readOnly.readOnlyText(), "—");
  EXPECT_TRUE(readOnly.showsRequiredMark());
  EditableTextField multi(FormField::parse({{"widget", "text"}}), {});
  EXPECT_TRUE(multi.isMultiLine());
  EditableTextField single(FormField::parse({{"widget", "number"}}), {});
  EXPECT_FALSE(single.isMultiLine());

  QList<std::pair<QString, std::optional<QString>>> picks;
  StaticSelectField none(FormField::parse({{"widget", "select"}, {"valueLabel", "标签"},
                                           {"options", QJsonObject{}}}),
                         [&](const QString& v, const std::optional<QString>& l) { picks.append({v, l}); });
  EXPECT_EQ(none.trigger()->text(), "标签");
  EXPECT_TRUE(none.trigger()->isPlaceholder());  // no value, whatever the text
  std::unique_ptr<KitMenu> empty(none.makeMenu());
  ASSERT_EQ(empty->actions().size(), 1);
  EXPECT_EQ(empty->actions()[0]->text(), "暂无可选项（该能力未在后台配置）");
  EXPECT_FALSE(empty->actions()[0]->isEnabled());
  StaticSelectField items(
      FormField::parse({{"widget", "select"}, {"value", "b"},
                        {"options", QJsonObject{{"items", QJsonArray{QJsonObject{{"value", "a"}, {"label", "甲"}},
                                                                     QJsonObject{{"value", "b"}}}}}}}),
      [&](const QString& v, const std::optional<QString>& l) { picks.append({v, l}); });
  EXPECT_FALSE(items.trigger()->isPlaceholder());
  EXPECT_EQ(items.trigger()->text(), "b");
  std::unique_ptr<KitMenu> menu(items.makeMenu());
  ASSERT_EQ(menu->actions().size(), 2);
  EXPECT_TRUE(menu->actions()[0]->icon().isNull());
  EXPECT_FALSE(menu->actions()[1]->icon().isNull());
  menu->actions()[0]->trigger();
  EXPECT_EQ(picks, (QList<std::pair<QString, std::optional<QString>>>{{"a", QStringLiteral("甲")}}));
}

TEST_F(ExpenseViewsTest, TheRemotePickerPagesByParentsAndKeyword) {
  fake.on("GET", "/client/expense/options/project",
          QList<FakeReply>{
              FakeReply::envelope(QJsonObject{
                  {"options", QJsonArray{QJsonObject{{"value", 12}}, QJsonObject{{"value", "p2"}, {"label", "月球"}}}},
                  {"hasMore", true}}),
              FakeReply::envelope(QJsonObject{{"options", QJsonArray{QJsonObject{{"value", "p3"}, {"label", "火星"}}}}})});
  const FormField field = FormField::parse(
      {{"key", "project"}, {"widget", "select"}, {"value", "p2"},
       {"options", QJsonObject{{"type", "remote"}, {"source", "project"}, {"dependsOn", QJsonArray{"dept"}}}}});
  QList<QString> picked;
  QWidget window;
  window.resize(480, 480);
  auto* remote = new RemoteSelectField(*service, field, {{"dept", ""}},
                                       [&](const QString& v, const std::optional<QString>&) { picked.append(v); },
                                       &window);
  remote->setGeometry(20, 20, 300, 36);
  window.show();
  // A parent without a value blocks the field.
  EXPECT_FALSE(remote->trigger()->isEnabled());
  EXPECT_TRUE(remote->trigger()->hasDisabledLook());
  EXPECT_EQ(remote->trigger()->toolTip(), "请先选择上级");
  remote->setField(field, {{"dept", "d1"}});
  EXPECT_EQ(remote->trigger()->toolTip(), "");
  remote->openPicker();
  ASSERT_TRUE(waitUntil([&] { return remote->pickerRows().size() == 2; }));
  const RecordedRequest first = fake.requests().last();
  EXPECT_EQ(first.query.queryItemValue("current"), "1");
  EXPECT_EQ(first.query.queryItemValue("size"), "20");
  EXPECT_EQ(first.query.queryItemValue("dept"), "d1");
  EXPECT_FALSE(first.query.hasQueryItem("keyword"));
  EXPECT_EQ(remote->pager().options().first(), (FieldOption{"12", "12"}));
  EXPECT_TRUE(remote->pickerRows()[1]->isSelected());
  ASSERT_TRUE(remote->loadMoreButton());
  EXPECT_EQ(remote->loadMoreButton()->text(), "加载更多");
  shootBoth(*remote, QStringLiteral("expense-remote-picker"));

  // "加载更多" asks for page 2 once, however often it is pressed while loading.
  remote->loadMoreButton()->click();
  remote->pager().loadMore();
  ASSERT_TRUE(waitUntil([&] { return remote->pickerRows().size() == 3; }));
  EXPECT_EQ(fake.requests().size(), 2);
  EXPECT_EQ(fake.requests().last().query.queryItemValue("current"), "2");
  EXPECT_FALSE(remote->loadMoreButton());  // no "hasMore" ends paging

  remote->pickerRows()[2]->click();
  EXPECT_EQ(picked, QList<QString>{"p3"});
  EXPECT_FALSE(remote->isPickerOpen());
  // Opening again after a choice sends nothing.
  remote->openPicker();
  EXPECT_EQ(fake.requests().size(), 2);
  // Another parent value empties the list; the next opening asks for page 1 with it.
  remote->setField(field, {{"dept", "d2"}});
  EXPECT_TRUE(remote->pager().options().isEmpty());
  remote->openPicker();
  ASSERT_TRUE(waitForRequestsTo("/client/expense/options/project", 3));
  // A second page 2 or an asking after the choice would have come before this one.
  ASSERT_EQ(fake.requests().size(), 3);
  EXPECT_EQ(fake.requests().last().query.queryItemValue("current"), "1");
  EXPECT_EQ(fake.requests().last().query.queryItemValue("dept"), "d2");
}

TEST_F(ExpenseViewsTest, APageOvertakenByAResetIsDropped) {
  // The unfiltered page comes late; the page for the keyword comes at once.
  fake.on("GET", "/client/expense/options/city", [](const RecordedRequest& request) {
    if (request.query.hasQueryItem("keyword"))
      return FakeReply::envelope(QJsonObject{{"options", QJsonArray{QJsonObject{{"value", "new"}}}}});
    return FakeReply::envelope(QJsonObject{{"options", QJsonArray{QJsonObject{{"value", "old"}}}}})
        .withDelay(std::chrono::milliseconds(300));
  });
  const FormField field = FormField::parse(
      {{"key", "city"}, {"widget", "select"},
       {"options", QJsonObject{{"type", "remote"}, {"source", "city"}, {"searchable", true}}}});
  FinishedReplies replies(session);
  RemoteOptionsPager pager(*service, field);
  // A searchable field waits for a keyword.
  EXPECT_TRUE(pager.open());
  EXPECT_TRUE(fake.requests().isEmpty());
  pager.setKeyword(QStringLiteral(" \t "));
  pager.submitKeyword();
  pager.setKeyword(QStringLiteral("  上海 "));
  pager.submitKeyword();
  ASSERT_TRUE(replies.waitFor(2));  // the late page too
  QStringList keywords;
  for (const RecordedRequest& request : fake.requests())
    keywords.append(request.query.queryItemValue("keyword", QUrl::FullyDecoded));
  keywords.sort();
  EXPECT_EQ(keywords, (QStringList{"", "上海"}));  // spaces alone send no keyword
  EXPECT_EQ(pager.options(), (QList<FieldOption>{{"new", "new"}}));
  EXPECT_EQ(pager.page(), 2);
}

}  // namespace
