// The expense assistant as the app makes it: the tenant reset empties its service, an invoice
// file goes up through the design service's presigned upload (ticket, PUT, recognition), and
// the office centre's expense tool is the pane.
#include "AppServicesTestBed.h"

#include "app/FeatureServices.h"
#include "app/wiring/Office.h"
#include "app/wiring/Wiring.h"
#include "core/ConfigManager.h"
#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpensePane.h"
#include "office/centre/OfficeCenterView.h"
#include "office/presentation/PPTService.h"
#include "state/AppState.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

namespace {

using ExpenseWiringTest = AppServicesTestBed;

TEST_F(ExpenseWiringTest, AnInvoiceGoesUpThroughTheDesignServicesUpload) {
  fake.on("POST", "/client/creation/upload_url",
          FakeReply::envelope(QJsonObject{{"uploadUrl", fake.baseURL() + "/oss/put-here"},
                                          {"ossUrl", "https://oss.test/invoice.pdf"}}));
  fake.on("PUT", "/oss/put-here", FakeReply::raw(200, ""));
  fake.on("POST", "/client/expense/invoice/ocr",
          FakeReply::envelope(QJsonArray{QJsonObject{{"status", "ok"}}}));
  fake.on(
      "GET", "/client/expense/invoices",
      FakeReply::envelope(QJsonArray{QJsonObject{{"invoiceId", "inv-1"}, {"totalAmount", 42}}}));
  AppServices& app = makeServices();
  app.config().setTenantCode(QStringLiteral("tenant-1"));
  Wiring::wireAll(app);
  AutoExpenseService& expense = app.features().expense();
  EXPECT_EQ(app.state().tenantReset(TenantResetSlot::AutoExpenseService), &expense);
  EXPECT_TRUE(expense.uploads.isBound());

  QTemporaryDir folder;
  QFile file(folder.filePath("发票.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("%PDF-1.4 invoice");
  file.close();
  expense.uploadInvoiceFiles({QUrl::fromLocalFile(file.fileName())});
  ASSERT_TRUE(waitUntil([&] { return expense.pendingInvoices().size() == 1; }));
  EXPECT_TRUE(expense.transientRows().isEmpty());
  EXPECT_EQ(expense.pendingInvoices().first().totalAmount, "42.00");

  QList<RecordedRequest> puts;
  for (const RecordedRequest& request : fake.requests())
    if (request.method == "PUT") puts.append(request);
  ASSERT_EQ(puts.size(), 1);
  EXPECT_EQ(puts.first().body, "%PDF-1.4 invoice");
  EXPECT_EQ(puts.first().header("Content-Type"), "application/pdf");
  EXPECT_FALSE(puts.first().hasHeader("Authorization"));

  expense.appendAssistantMessage(QStringLiteral("上一个租户的对话"));
  app.state().resetForTenantChange();
  ASSERT_TRUE(waitUntil([&] { return expense.messages().isEmpty(); }));
  EXPECT_TRUE(expense.pendingInvoices().isEmpty());
  EXPECT_GE(expense.tenantGeneration(), 1);
}

TEST_F(ExpenseWiringTest, TheOfficeCentresExpenseToolIsThePane) {
  AppServices& app = wiredServices();
  app.features().presentationChat().setSelectedCapabilityId(QStringLiteral("auto_expense"));
  std::unique_ptr<QWidget> made(Wiring::makeOfficeCentre(app, QStringLiteral("OfficeCenterView")));
  auto* centre = qobject_cast<OfficeCenterView*>(made.get());
  ASSERT_TRUE(centre);
  EXPECT_TRUE(qobject_cast<ExpensePane*>(centre->toolWidget()));
}

}  // namespace
