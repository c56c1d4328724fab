#include "app/OfficeWorkspaceParts.h"

#include "api/ServerlessAPIClient.h"
#include "app/AppServices.h"
#include "office/OfficePrivateClipboard.h"
#include "office/workspace/OfficeWorkspace.h"
#include "platform/Paths.h"
#include "web/WebProfile.h"

#include <QNetworkAccessManager>

OfficeWorkspaceParts::OfficeWorkspaceParts(AppServices& services, SidePanelStore& store)
    : io(new OfficeFileIO(this)),
      network(new QNetworkAccessManager(this)),
      attachments(new OfficeAttachmentCache(*network, Paths::privateTempDirectory(), this)),
      conversion(new OfficeConversion(*network, this)) {
  workspace = new OfficeWorkspace(OfficeWorkspace::Parts{
      services.config(),
      services.settings(),
      *io,
      dialogs,
      panels,
      store,
      services.theme(),
      [] { return WebProfile::unavailableReason() ? nullptr : WebProfile::shared(); },
      std::make_shared<OfficePrivateClipboard>(),
      {},
      conversion,
      [&client = services.client()](QNetworkRequest& request) {
        client.applyCommonHeaders(request);
      }});
}

OfficeWorkspaceParts::~OfficeWorkspaceParts() {
  delete workspace;
}
