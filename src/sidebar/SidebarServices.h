#pragma once

#include "sidebar/SidebarEnvironment.h"
#include "workspace/experts/ExpertService.h"

#include <QObject>

class QNetworkAccessManager;
class ServiceEndpoint;

// What the sidebar keeps for the whole run: the experts it lists, the ports the app binds, and
// the request of the app menu's "搜索会话", which every sidebar on screen answers.
class SidebarServices : public QObject {
  Q_OBJECT

 public:
  SidebarServices(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                  QObject* parent = nullptr);

  ExpertService& experts() { return experts_; }
  SidebarPorts& ports() { return ports_; }

 Q_SIGNALS:
  void focusConversationSearchRequested();

 private:
  ExpertService experts_;
  SidebarPorts ports_;
};
