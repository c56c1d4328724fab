// The expense service against the demo service's invoices: the preview covers the ticked
// invoices with their total, a submitted bill takes them off the pending list, and a recognised
// upload joins it.
#include "DemoService.h"
#include "ExpenseRig.h"
#include "support/BuildPaths.h"

#include <QFile>
#include <QUrl>

namespace {

class ExpenseDemoTest : public ExpenseRig {
 protected:
  void SetUp() override {
    ExpenseRig::SetUp();
    const QJsonObject scenario = DemoService::readScenario(
        QString::fromStdString(velto::test::buildPath(VELTO_DEMO_SCENARIO)), nullptr);
    ASSERT_FALSE(scenario.isEmpty());
    demo = std::make_unique<DemoService>(scenario);
    ASSERT_TRUE(demo->start());
    endpoint->base = demo->baseURL();
  }

  QStringList pendingIds() const {
    QStringList ids;
    for (const PendingInvoice& invoice : service->pendingInvoices()) ids.append(invoice.invoiceId);
    return ids;
  }

  static QString valueOf(const QList<FormField>& fields, const QString& key) {
    for (const FormField& field : fields)
      if (field.key == key) return field.value;
    return {};
  }

  std::unique_ptr<DemoService> demo;
};

TEST_F(ExpenseDemoTest, TheTickedInvoicesMakeTheBillAndLeaveTheListOnceSubmitted) {
  service->loadPendingInvoices();
  ASSERT_TRUE(waitUntil([&] { return service->pendingInvoices().size() == 3; }));
  service->toggleSelection("inv-demo-3");
  service->toggleSelection("inv-demo-1");
  service->startFromSelection();
  ASSERT_TRUE(waitUntil([&] { return service->showPreview(); }));
  ASSERT_TRUE(service->form());
  BillForm form = *service->form();
  ASSERT_EQ(form.invoiceRows.size(), 2);
  EXPECT_EQ(valueOf(form.invoiceRows[0], "invoiceNumber"), "04512023");
  EXPECT_EQ(valueOf(form.invoiceRows[0], "billType"), "铁路电子客票");
  EXPECT_EQ(valueOf(form.invoiceRows[1], "invoiceNumber"), "04510033");
  EXPECT_EQ(valueOf(form.invoiceRows[1], "totalAmountTax"), "86.50");
  EXPECT_EQ(valueOf(form.billFields, "costAmount"), "412.5");

  form.setFieldValue("dept", "rd", QStringLiteral("研发中心"));
  service->confirmBill(form, false);
  ASSERT_TRUE(waitUntil([&] { return !service->isSubmitting() && !service->isLoadingList(); }));
  EXPECT_EQ(service->errorMessage(), std::nullopt);
  EXPECT_TRUE(service->messages().last().text.startsWith("报销单已提交（单据号 BX"))
      << service->messages().last().text.toStdString();
  EXPECT_EQ(pendingIds(), QStringList{"inv-demo-2"});
  EXPECT_TRUE(service->selectedIds().isEmpty());
  // Nothing in the chat still reads as being built once the bill is in.
  for (const ExpenseChatMessage& message : service->messages())
    EXPECT_FALSE(message.text.startsWith(QStringLiteral("正在为"))) << message.text.toStdString();

  // The same bill again is refused: its invoices were reimbursed.
  service->confirmBill(form, false);
  ASSERT_TRUE(waitUntil([&] { return !service->isSubmitting(); }));
  EXPECT_EQ(service->errorMessage(), "这张报销单里的发票已经报销过了");
  EXPECT_EQ(pendingIds(), QStringList{"inv-demo-2"});
  service->buildBill({"inv-demo-1"});
  ASSERT_TRUE(
      waitUntil([&] { return service->errorMessage() != "这张报销单里的发票已经报销过了"; }));
  EXPECT_EQ(service->errorMessage(), "有发票已经报销过或被删除了，请刷新列表后重选");

  // A recognised upload is listed first, under its file's name.
  const QString pdf = folder.filePath("出租车票.pdf");
  QFile file(pdf);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4");
  file.close();
  service->uploadInvoiceFiles({QUrl::fromLocalFile(pdf)});
  ASSERT_TRUE(waitUntil([&] { return service->pendingInvoices().size() == 2; }));
  EXPECT_EQ(service->pendingInvoices().first().original, "出租车票.pdf");
  EXPECT_TRUE(service->transientRows().isEmpty());
}

}  // namespace
