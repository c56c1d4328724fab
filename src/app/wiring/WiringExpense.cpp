#include "app/AppServices.h"
#include "app/FeatureServices.h"
#include "app/wiring/Office.h"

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

void wireExpense(AppServices& services) {
  AutoExpenseService& service = services.features().expense();
  services.state().registerTenantReset(TenantResetSlot::AutoExpenseService, &service);
  service.uploads.bind(std::make_shared<ExpenseUploadsAdapter>(services.features().design()));
}

QWidget* makeExpensePane(AppServices& services) {
  return new ExpensePane(services.features().expense(), Clock::system());
}

}  // namespace Wiring
