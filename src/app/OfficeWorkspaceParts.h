#pragma once

#include "office/OfficeConversion.h"
#include "office/OfficeFileIO.h"
#include "office/workspace/OfficePanels.h"
#include "web/OfficeAttachmentCache.h"
#include "web/WebDialogs.h"

#include <QObject>

class AppServices;
class OfficeWorkspace;
class QNetworkAccessManager;
class SidePanelStore;

// The office workspace with what it needs to exist: its file worker, the attachments' cache, the
// one conversion of .doc and .xls files, its panels and dialogs. Made by the feature services;
// cheap to make: the file worker's thread, the web engine's profile and the editors start with
// the first file it opens.
struct OfficeWorkspaceParts : QObject {
  OfficeWorkspaceParts(AppServices& services, SidePanelStore& store);
  ~OfficeWorkspaceParts() override;
  OfficeFileIO* io;
  QNetworkAccessManager* network;
  // The document chats' attachments, each fetched once while its copy lasts.
  OfficeAttachmentCache* attachments;
  // The one conversion of .doc and .xls files: one upload at a time across every editor.
  OfficeConversion* conversion;
  DesktopWebDialogs dialogs;
  DesktopOfficePanels panels;
  OfficeWorkspace* workspace = nullptr;
};
