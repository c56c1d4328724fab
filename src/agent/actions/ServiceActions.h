#pragma once

#include <QByteArray>

struct ActionCall;

// The agent's outward actions: `oss_upload` puts a file of the call's folder into the
// service's object storage, `feishu_update` replaces a Feishu message through the service, and
// `notify` posts a desktop notification. Each blocks its caller for a bounded time.
namespace ServiceActions {

QByteArray ossUpload(const ActionCall& call);
QByteArray feishuUpdate(const ActionCall& call);
QByteArray notify(const ActionCall& call);

}  // namespace ServiceActions
