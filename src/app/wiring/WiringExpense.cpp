#include "app/AppServices.h"
#include "app/wiring/Wiring.h"

#include "api/ServerlessAPIClient.h"
#include "features/expense/AutoExpenseService.h"
#include "features/expense/ExpensePane.h"
#include "features/scenehall/DesignService.h"
#include "platform/Clock.h"
#include "platform/SharedNetworkSession.h"
#include "state/AppState.h"

#include <QPointer>

namespace Wiring {

namespace {

const QString kServiceName = QStringLiteral("AutoExpenseService");

// The expense uploads go through the design service's presigned upload.
class ExpenseUploadsAdapter final : public ExpenseUploads {
 public:
  explicit ExpenseUploadsAdapter(DesignService& design) : design_(&design) {}
  void handleUploadTicket(const ServiceResponse& ticket, const QByteArray& bytes,
                          const QString& mimeType, const OwnerStamp& owner,
                          Completion completion) override {
    if (!design_) return completion(std::nullopt);
    design_->handleUploadTicket(ticket, bytes, mimeType, owner, std::move(completion));
  }

 private:
  QPointer<DesignService> design_;
};

}  // namespace

AutoExpenseService& expenseService(AppServices& services) {
  AppState& state = services.state();
  if (auto* found = state.findChild<AutoExpenseService*>(kServiceName, Qt::FindDirectChildrenOnly))
    return *found;
  auto* service = new AutoExpenseService(
      AutoExpenseService::Environment{.endpoint = services.client(),
                                      .session = sharedNetworkSession(),
                                      .config = services.config()},
      &state);
  service->setObjectName(kServiceName);
  return *service;
}

void wireExpense(AppServices& services) {
  AutoExpenseService& service = expenseService(services);
  services.state().registerTenantReset(TenantResetSlot::AutoExpenseService, &service);
  service.uploads.bind(std::make_shared<ExpenseUploadsAdapter>(designService(services)));
}

QWidget* makeExpensePane(AppServices& services) {
  return new ExpensePane(expenseService(services), Clock::system());
}

}  // namespace Wiring
