#pragma once

#include "support/FakeReply.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class FakeService;
class QJsonArray;
class QJsonObject;

// Routes of single areas, each in a file of its own, installed by DemoService with the others.
namespace DemoServiceAreas {

// The read-aloud answer: a short chime in the app's playback format, so voice previews sound.
void installVoice(FakeService& fake);

// The scene hall's skill card for each id of the scenario's catalogue.
void installSceneHall(FakeService& fake, const QJsonObject& scenario);
// After the scenario's routes: a search narrows the listing the scenario gives for the rest of
// its query.
void installSceneHallSearch(FakeService& fake, const QJsonObject& scenario);

// The document inbox's lists of the scenario, all read once the library page marks them so.
void installInbox(FakeService& fake, const QJsonObject& scenario);

// The knowledge base's conversation of the scenario's "knowledge", keeping what is asked.
void installKnowledge(FakeService& fake, const QJsonObject& scenario);

// The expense assistant's pending invoices and bills from the scenario's expense routes, which
// it replaces: previews of the ticked invoices, and submitted or deleted ones leave the list.
void installExpense(FakeService& fake, const QJsonObject& scenario);
// The presentation service's PPTX export, built from the slides sent, and the outlines of the
// scenario's "deck_outlines" by their reference.
void installDecks(FakeService& fake, const QJsonObject& scenario);
// A zip of `parts` (name, bytes), made in process; none when it cannot be made.
std::optional<QByteArray> zipped(const QList<std::pair<QString, QByteArray>>& parts);

// The scenario's "projects" and those the app creates, renames or deletes, each project's
// sessions, and criteria for the project memory quoting the documents sent; `folder` stands
// for "{{folder}}". Installed after the scenario's own routes. A project's session that the
// session list (`sessionList`) holds too shows what that row says of it, so the project page and
// the sidebar tell one session alike.
void installProjects(FakeService& fake, const QJsonObject& scenario, const QString& folder,
                     std::function<QJsonArray()> sessionList);

// Today's usage counted from the calls made of this service, after `earlierCalls` of earlier
// runs.
void installUsage(FakeService& fake, std::function<qsizetype()> earlierCalls);
// The calls of this run that the real service would bill.
qsizetype billedCalls(const FakeService& fake);

// The stand-in for the service's web page at `path` that speaks the app's bridge, when the page
// is one the app hosts; `base` is this service's own address for the files the page hands over.
std::optional<FakeReply> bridgePage(const QString& path, const QString& base);
// The stand-in for the settings page (`/settings`), which speaks the app's settings messages.
std::optional<FakeReply> settingsPage(const QString& path);
// The style rules of a stand-in page's colours in both themes and its body.
QString pageColours();
// The script that defines apply(theme), laying the app's theme (injected at load and pushed on
// each change) over a stand-in page's colours; `root` is the document's element.
QString themeScript();
// The files those pages hand to the app.
void installPageAssets(FakeService& fake);

// The update offered when the scenario's "update" is "signed" or "tampered", signed with the
// Ed25519 key `privateKeyPem` (PEM, PKCS#8); installed after the scenario's own routes.
void installUpdates(FakeService& fake, const QJsonObject& scenario,
                    const QByteArray& privateKeyPem);
// The upload slot of "一键上报" on the TLS listener, and its PUT route; after the scenario's
// routes.
void installUploads(FakeService& fake);
// That key's public half as the app's release key setting holds it: base64 of its
// SubjectPublicKeyInfo; empty when `privateKeyPem` is not such a key.
QString updatePublicKey(const QByteArray& privateKeyPem);

}  // namespace DemoServiceAreas
