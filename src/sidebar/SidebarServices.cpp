#include "sidebar/SidebarServices.h"

SidebarServices::SidebarServices(ServiceEndpoint& endpoint, QNetworkAccessManager& session,
                                 QObject* parent)
    : QObject(parent), experts_(endpoint, session) {}
