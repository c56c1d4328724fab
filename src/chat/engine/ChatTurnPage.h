#pragma once

#include <QJsonObject>
#include <QString>

// The web page in view whose tools the agent may call, as a chat turn describes it: the page
// hint's name and id and the page's own configuration ("title", "tools").
struct ChatTurnPage {
  QString hintPageName;
  QString pageId;
  QJsonObject config;
};
