// The expense service against the fake service: the requests it sends (paths, headers,
// bodies), the envelope's failure texts, the upload pipeline and what each reply does to the
// published state.
#include "ExpenseRig.h"

#include "core/ConfigManager.h"
#include "features/expense/ExpenseOpenPanel.h"
#include "support/FinishedReplies.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

using AutoExpenseServiceTest = ExpenseRig;

void expectExpenseHeaders(const ExpenseRig& rig, const RecordedRequest& request) {
  EXPECT_EQ(request.header("X-Client-OS"), "macos");
  rig.expectCommonHeaders(request, QStringLiteral("tok-1"), QStringLiteral("tenant-1"));
}

TEST_F(AutoExpenseServiceTest, TheListReadsInvoicesLenientlyAndPrunesTicks) {
  fake.on("GET", "/client/expense/invoices",
          FakeReply::envelope(QJsonArray{
              invoice("a", 12), invoice("b", 12.5), invoice("c", "12.5"), invoice("d", QJsonValue()),
              QJsonObject{{"invoiceNumber", "no id"}}, QJsonObject{{"invoiceId", 3}},
              QJsonObject{{"invoiceId", ""}}}));
  service->setSelectedIds({"a", "gone"});
  service->loadPendingInvoices();
  EXPECT_TRUE(service->isLoadingList());
  ASSERT_TRUE(waitUntil([&] { return !service->isLoadingList(); }));
  QStringList amounts;
  for (const PendingInvoice& one : service->pendingInvoices()) amounts.append(one.totalAmount);
  EXPECT_EQ(amounts, (QStringList{"12.00", "12.50", "12.5", ""}));
  EXPECT_EQ(service->selectedIds(), (QSet<QString>{"a"}));

  const RecordedRequest request = requestsTo("/client/expense/invoices").first();
  EXPECT_EQ(request.method, "GET");
  EXPECT_TRUE(request.body.isEmpty());
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  expectExpenseHeaders(*this, request);
}

TEST_F(AutoExpenseServiceTest, EnvelopeFailuresGiveTheirTexts) {
  const struct {
    FakeReply reply;
    QString text;
  } cases[] = {
      {FakeReply::raw(502, "<html>Bad gateway</html>", "text/html"), "服务返回异常（HTTP 502）"},
      {FakeReply::json(QJsonArray{1}), "服务返回异常（HTTP 200）"},
      {FakeReply::json(QJsonObject{{"code", "0"}, {"msg", "文本代码"}}), "文本代码"},
      {FakeReply::json(QJsonObject{{"code", 7}, {"detail", "细节"}}), "细节"},
      {FakeReply::json(QJsonObject{{"code", 7}, {"msg", 1}}), "操作失败"},
  };
  for (const auto& one : cases) {
    fake.on("GET", "/client/expense/invoices", one.reply);
    service->loadPendingInvoices();
    ASSERT_TRUE(waitUntil([&] { return !service->isLoadingList(); }));
    EXPECT_EQ(service->errorMessage(), one.text);
  }
  // A base address that forms no URL sends nothing.
  endpoint->base = QStringLiteral("not a url");
  const qsizetype sent = fake.requests().size();
  service->loadPendingInvoices();
  ASSERT_TRUE(waitUntil([&] { return !service->isLoadingList(); }));
  EXPECT_EQ(service->errorMessage(), "服务地址未配置");
  EXPECT_EQ(fake.requests().size(), sent);
}

TEST_F(AutoExpenseServiceTest, UploadsGoThroughTheTicketThenRecognition) {
  QTemporaryDir files;
  const QString pdf = files.filePath("票据.pdf");
  const QString bare = files.filePath("scan");
  for (const QString& path : {pdf, bare}) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes of " + path.toUtf8());
  }
  fake.on("POST", "/client/creation/upload_url",
          FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/put"},
                                          {"ossUrl", "https://oss.test/stored"}}));
  fake.on("POST", "/client/expense/invoice/ocr",
          QList<FakeReply>{FakeReply::envelope(QJsonArray{QJsonObject{{"status", "exists"}}}),
                           FakeReply::envelope(QJsonArray{QJsonObject{{"status", "fail"}}})});
  fake.on("GET", "/client/expense/invoices", FakeReply::envelope(QJsonArray{invoice("new")}));

  service->setErrorMessage(QStringLiteral("旧错误"));
  service->uploadInvoiceFiles({QUrl::fromLocalFile(pdf)});
  EXPECT_EQ(service->errorMessage(), std::nullopt);
  ASSERT_EQ(service->transientRows().size(), 1);
  EXPECT_EQ(service->transientRows().first().fileName, "票据.pdf");
  EXPECT_EQ(service->transientRows().first().status, ExpenseRow::Status::processing);
  // "exists" counts as recognised: the row goes and the list reloads.
  ASSERT_TRUE(waitUntil([&] { return service->pendingInvoices().size() == 1; }));
  EXPECT_TRUE(service->transientRows().isEmpty());

  const RecordedRequest ticket = requestsTo("/client/creation/upload_url").first();
  const QJsonObject ticketBody = ticket.json();
  EXPECT_EQ(ticketBody["type"], "invoice");
  EXPECT_EQ(ticketBody["mime_type"], "application/pdf");
  EXPECT_TRUE(QRegularExpression("^expense_[0-9A-F-]{36}\\.pdf$")
                  .match(ticketBody["file_name"].toString())
                  .hasMatch())
      << ticketBody["file_name"].toString().toStdString();
  EXPECT_FALSE(ticket.hasHeader("X-Client-OS"));
  expectCommonHeaders(ticket, QStringLiteral("tok-1"), QStringLiteral("tenant-1"));
  ASSERT_EQ(uploads->uploaded.size(), 1);
  EXPECT_EQ(uploads->uploaded.first().first, "bytes of " + pdf.toUtf8());
  const RecordedRequest ocr = requestsTo("/client/expense/invoice/ocr").first();
  EXPECT_EQ(ocr.json(),
            (QJsonObject{{"files", QJsonArray{QJsonObject{{"fileUrl", "https://oss.test/stored"},
                                                          {"original", "票据.pdf"},
                                                          {"type", "application/pdf"}}}}}));
  expectExpenseHeaders(*this, ocr);

  // A file without extension: ".jpg" and octet-stream; a verdict without message fails.
  service->uploadInvoiceFiles({QUrl::fromLocalFile(bare)});
  ASSERT_TRUE(waitUntil([&] {
    return !service->transientRows().isEmpty() &&
           service->transientRows().first().status == ExpenseRow::Status::failed;
  }));
  EXPECT_EQ(service->transientRows().first().reason, "识别或验真失败");
  const QJsonObject bareTicket = requestsTo("/client/creation/upload_url").last().json();
  EXPECT_TRUE(bareTicket["file_name"].toString().endsWith(".jpg"));
  EXPECT_EQ(bareTicket["mime_type"], "application/octet-stream");
}

TEST_F(AutoExpenseServiceTest, EachFailingStepNamesItsReasonOnTheRow) {
  QTemporaryDir files;
  const QString path = files.filePath("a.png");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("png");
  file.close();
  const auto failureFor = [&](const QUrl& url) {
    service->setTransientRows({});
    service->uploadInvoiceFiles({url});
    EXPECT_TRUE(waitUntil([&] {
      return !service->transientRows().isEmpty() &&
             service->transientRows().first().status == ExpenseRow::Status::failed;
    }));
    return service->transientRows().isEmpty() ? QString()
                                              : service->transientRows().first().reason.value_or("");
  };
  EXPECT_EQ(failureFor(QUrl::fromLocalFile(files.filePath("missing.pdf"))), "读取文件失败");
  fake.on("POST", "/client/creation/upload_url", FakeReply::failure(5, "no ticket"));
  EXPECT_EQ(failureFor(QUrl::fromLocalFile(path)), "上传失败，请重试");
  fake.on("POST", "/client/creation/upload_url",
          FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/put"},
                                          {"ossUrl", "https://oss.test/x"}}));
  fake.on("POST", "/client/expense/invoice/ocr", FakeReply::failure(9, "验真服务繁忙"));
  EXPECT_EQ(failureFor(QUrl::fromLocalFile(path)), "验真服务繁忙");
  fake.on("POST", "/client/expense/invoice/ocr",
          FakeReply::envelope(QJsonArray{QJsonObject{{"status", "bad"}, {"message", "发票已作废"}}}));
  EXPECT_EQ(failureFor(QUrl::fromLocalFile(path)), "发票已作废");
  fake.on("POST", "/client/expense/invoice/ocr", FakeReply::envelope(QJsonArray{}));
  EXPECT_EQ(failureFor(QUrl::fromLocalFile(path)), "识别或验真失败");
}

TEST_F(AutoExpenseServiceTest, ADismissedRowStaysDismissedWhenItsFailureComesLate) {
  fake.on("POST", "/client/creation/upload_url",
          FakeReply::failure(5, "late").withDelay(std::chrono::milliseconds(200)));
  FinishedReplies replies(session);
  QTemporaryDir files;
  QFile file(files.filePath("late.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  file.close();
  service->uploadInvoiceFiles({QUrl::fromLocalFile(file.fileName())});
  ASSERT_EQ(service->transientRows().size(), 1);
  service->removeRow(service->transientRows().first().id);
  ASSERT_TRUE(replies.waitFor(1));
  EXPECT_TRUE(service->transientRows().isEmpty());
}

TEST_F(AutoExpenseServiceTest, DeleteBuildAndConfirmSendTheirBodies) {
  loadInvoices(3);
  service->setSelectedIds({"i1", "i2"});
  fake.on("POST", "/client/expense/invoice/delete", FakeReply::envelope());
  service->deleteInvoice("i1");
  ASSERT_TRUE(waitUntil([&] { return service->pendingInvoices().size() == 2; }));
  EXPECT_EQ(service->selectedIds(), (QSet<QString>{"i2"}));
  EXPECT_EQ(requestsTo("/client/expense/invoice/delete").first().json(),
            (QJsonObject{{"invoiceId", "i1"}}));

  // The start button builds from the ticked invoices in list order.
  const QJsonObject sections{
      {"billFields",
       QJsonObject{{"fields", QJsonArray{QJsonObject{{"key", "reason"}, {"label", "事由"},
                                                     {"required", true}, {"value", ""}}}}}}};
  fake.on("POST", "/client/expense/bill/build-bill",
          FakeReply::envelope(QJsonObject{{"sections", sections}}));
  service->setSelectedIds({"i3", "i2"});
  service->startFromSelection();
  EXPECT_EQ(service->messages().last().text, "正在为勾选的 2 张发票生成报销单预览…");
  const QString previewBubble = service->messages().last().id;
  ASSERT_TRUE(waitUntil([&] { return service->showPreview(); }));
  EXPECT_EQ(requestsTo("/client/expense/bill/build-bill").first().json(),
            (QJsonObject{{"invoiceIds", QJsonArray{"i2", "i3"}}}));
  ASSERT_TRUE(service->form());

  // A required field left blank stops the confirmation before anything is sent.
  BillForm form = *service->form();
  service->confirmBill(form, false);
  EXPECT_EQ(service->errorMessage(), "请先填写「事由」");
  form.setFieldValue("reason", "出差", std::nullopt);
  fake.on("POST", "/client/expense/bill/confirm-bill",
          FakeReply::envelope(QJsonObject{{"billId", 20240001}}).withDelay(std::chrono::milliseconds(100)));
  service->confirmBill(form, false);
  service->confirmBill(form, true);  // ignored while the first runs
  EXPECT_TRUE(service->isSubmitting());
  ASSERT_TRUE(waitUntil([&] { return !service->isSubmitting(); }));
  ASSERT_EQ(requestsTo("/client/expense/bill/confirm-bill").size(), 1);
  const QJsonObject confirm = requestsTo("/client/expense/bill/confirm-bill").first().json();
  EXPECT_EQ(confirm["isAutoPass"], false);
  EXPECT_EQ(confirm["sections"].toObject(), form.sectionsPayload());
  EXPECT_EQ(service->messages().last().text, "报销单已提交（单据号 20240001），已进入审批流程。");
  // The preview's bubble, the same message, no longer reads as being built.
  const ExpenseChatMessage preview = service->messages().at(service->messages().size() - 2);
  EXPECT_EQ(preview.id, previewBubble);
  EXPECT_EQ(preview.text, "已为勾选的 2 张发票生成报销单预览。");
  EXPECT_FALSE(service->showPreview());
  EXPECT_FALSE(service->form());
  EXPECT_TRUE(service->selectedIds().isEmpty());

  // Without "billId" the sentence closes directly; without a sections object the build fails.
  fake.on("POST", "/client/expense/bill/confirm-bill", FakeReply::envelope());
  service->confirmBill(form, false);
  ASSERT_TRUE(waitUntil([&] { return !service->isSubmitting(); }));
  EXPECT_EQ(service->messages().last().text, "报销单已提交，已进入审批流程。");
  fake.on("POST", "/client/expense/bill/build-bill", FakeReply::envelope(QJsonObject{{"sections", 1}}));
  service->buildBill({"i2"});
  ASSERT_TRUE(waitUntil([&] { return service->errorMessage().has_value(); }));
  EXPECT_EQ(service->errorMessage(), "报销单数据异常");
}

TEST_F(AutoExpenseServiceTest, TheChatLineBuildsFromTheNamedInvoices) {
  loadInvoices(5);
  fake.on("POST", "/client/expense/bill/build-bill", FakeReply::envelope(QJsonObject{}));
  service->handleChatInput(QStringLiteral("  报销第 1、2、3 张 "));
  ASSERT_EQ(service->messages().size(), 2);
  EXPECT_EQ(service->messages()[0].role, ExpenseChatMessage::Role::user);
  EXPECT_EQ(service->messages()[0].text, "报销第 1、2、3 张");
  EXPECT_EQ(service->messages()[1].text, "正在为 第1项、第2项、第3项（共 3 张）生成报销单预览…");
  ASSERT_TRUE(waitForRequestsTo("/client/expense/bill/build-bill"));
  EXPECT_EQ(requestsTo("/client/expense/bill/build-bill").first().json(),
            (QJsonObject{{"invoiceIds", QJsonArray{"i1", "i2", "i3"}}}));
  service->handleChatInput(QStringLiteral("   "));
  EXPECT_EQ(service->messages().size(), 2);
}

TEST_F(AutoExpenseServiceTest, OptionsGoToOneEncodedSegmentWithTheirQuery) {
  fake.on("GET", "/client/expense/options/*",
          FakeReply::envelope(QJsonObject{{"options", QJsonArray{}}}));
  const auto fetch = [&](const QString& source, const QMap<QString, QString>& params) {
    std::optional<Outcome<QJsonObject>> result;
    service->fetchOptions(source, params, [&](const Outcome<QJsonObject>& outcome) {
      result = outcome;
    });
    EXPECT_FALSE(result);  // never inside the call
    EXPECT_TRUE(waitUntil([&] { return result.has_value(); }));
    return result.value_or(Outcome<QJsonObject>(QJsonObject()));
  };
  ASSERT_TRUE(fetch("dept", {{"current", "1"}, {"kw", "a&b=c"}}).isOk());
  const RecordedRequest plain = fake.requests().last();
  EXPECT_EQ(plain.path, "/client/expense/options/dept");
  EXPECT_EQ(plain.query.queryItemValue("kw", QUrl::FullyDecoded), "a&b=c");
  EXPECT_EQ(plain.query.queryItemValue("current"), "1");
  EXPECT_FALSE(plain.hasHeader("Content-Type"));
  expectExpenseHeaders(*this, plain);

  // "/" and ".." stay inside the options path.
  ASSERT_TRUE(fetch("../../invoices", {}).isOk());
  EXPECT_EQ(fake.requests().last().path, "/client/expense/options/../../invoices");
  EXPECT_TRUE(fake.requests().last().target.startsWith("/client/expense/options/..%2F..%2Finvoices"));
  for (const QString& bad : {QString(), QStringLiteral(".."), QStringLiteral(".")}) {
    const Outcome<QJsonObject> refused = fetch(bad, {});
    ASSERT_FALSE(refused.isOk());
    EXPECT_EQ(refused.error().description, "参数异常");
  }

  const struct {
    FakeReply reply;
    bool ok;
    QString text;
  } cases[] = {
      {FakeReply::json(QJsonObject{{"code", 0}, {"data", QJsonArray{1, 2}}}), true, ""},
      {FakeReply::json(QJsonObject{{"code", 3}, {"detail", "细节"}}), false, "数据源加载失败"},
      {FakeReply::json(QJsonObject{{"code", 3}, {"msg", "无权限"}}), false, "无权限"},
      {FakeReply::raw(502, "<html/>", "text/html"), false, "数据源返回异常（HTTP 502）"},
  };
  for (const auto& one : cases) {
    fake.on("GET", "/client/expense/options/*", one.reply);
    const Outcome<QJsonObject> outcome = fetch("dept", {});
    EXPECT_EQ(outcome.isOk(), one.ok);
    if (one.ok) EXPECT_TRUE(outcome.value().isEmpty());
    else EXPECT_EQ(outcome.error().description, one.text);
  }
}

TEST_F(AutoExpenseServiceTest, TheResetEmptiesTheStateLaterAndCountsIt) {
  loadInvoices(2);
  service->setSelectedIds({"i1"});
  service->appendAssistantMessage("hi");
  service->setErrorMessage(QStringLiteral("错"));
  service->resetForAccountChange();
  EXPECT_EQ(service->pendingInvoices().size(), 2);  // scheduled, not done inside the call
  ASSERT_TRUE(waitUntil([&] { return service->tenantGeneration() == 1; }));
  EXPECT_TRUE(service->pendingInvoices().isEmpty());
  EXPECT_TRUE(service->selectedIds().isEmpty());
  EXPECT_TRUE(service->messages().isEmpty());
  EXPECT_EQ(service->errorMessage(), std::nullopt);
}

TEST_F(AutoExpenseServiceTest, AReplyOfTheEarlierTenantIsDropped) {
  fake.on("GET", "/client/expense/invoices",
          FakeReply::envelope(QJsonArray{invoice("old")}).withDelay(std::chrono::milliseconds(150)));
  FinishedReplies replies(session);
  service->loadPendingInvoices();
  config->setTenantCode(QStringLiteral("tenant-2"));
  ASSERT_TRUE(replies.waitFor(1));
  EXPECT_TRUE(service->pendingInvoices().isEmpty());
}

TEST_F(AutoExpenseServiceTest, TheOpenPanelOffersInvoiceFilesWithTheUploadLabel) {
  QTemporaryDir files;
  const QString pdf = files.filePath("a.pdf");
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
  file.close();
  QList<QUrl> chosen;
  QFileDialog* panel = openInvoicePanel(nullptr, [&](const QList<QUrl>& urls) { chosen = urls; });
  EXPECT_EQ(panel->fileMode(), QFileDialog::ExistingFiles);
  EXPECT_EQ(panel->labelText(QFileDialog::Accept), "上传");
  const QString filter = panel->nameFilters().join(" ");
  for (const char* glob : {"*.pdf", "*.jpg", "*.jpeg", "*.png", "*.webp", "*.bmp", "*.gif"})
    EXPECT_TRUE(filter.contains(QLatin1String(glob))) << glob;
  EXPECT_FALSE(filter.contains("*.txt"));
  panel->setDirectory(files.path());
  panel->selectFile(pdf);
  // The dialog lists its folder on a thread of its own.
  auto* model = panel->findChild<QFileSystemModel*>();
  ASSERT_TRUE(model);
  ASSERT_TRUE(waitUntil([&] { return model->rowCount(model->index(files.path())) == 1; }));
  QMetaObject::invokeMethod(panel, "accept");
  EXPECT_EQ(chosen, QList<QUrl>{QUrl::fromLocalFile(pdf)});
}

}  // namespace
