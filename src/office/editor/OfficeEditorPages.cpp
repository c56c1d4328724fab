#include "office/editor/OfficeEditorPages.h"

#include "core/Guarded.h"
#include "office/editor/OfficeEditor.h"
#include "web/ShippedPages.h"
#include "web/host/WebView.h"

#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>

namespace {

// Keeps the page's latest "ready" until an editor takes the page over.
class SpareListener final : public ScriptMessageHandler {
 public:
  SpareListener(std::function<void(const ScriptMessage&)> heard) : heard_(std::move(heard)) {}
  void didReceiveScriptMessage(const ScriptMessage& message) override { heard_(message); }

 private:
  std::function<void(const ScriptMessage&)> heard_;
};

}  // namespace

OfficeEditorPages::OfficeEditorPages(QWebEngineProfile* profile, QUrl base,
                                     std::chrono::milliseconds refillDelay, QObject* parent)
    : QObject(parent),
      profile_(profile),
      refillDelay_(refillDelay),
      base_(base.isEmpty() ? ShippedPages::base(QString::fromLatin1(OfficeEditor::pageName))
                           : base) {}

OfficeEditorPages::~OfficeEditorPages() {
  clear();
}

void OfficeEditorPages::warm(const QStringList& kinds) {
  if (!profile_) return;
  for (const QString& kind : kinds)
    if (!spares_.count(kind) && !queue_.contains(kind)) queue_ << kind;
  startNext();
}

// One page loads at a time: spares never compete with each other (or much with the app) for
// the processor.
void OfficeEditorPages::startNext() {
  for (const auto& [kind, spare] : spares_)
    if (spare.view && !spare.ready) return;
  if (queue_.isEmpty()) return;
  const QString kind = queue_.takeFirst();
  ShippedPages::install(profile_);
  auto* view = new WebView(profile_);
  view->addScriptMessageHandler(
      QString::fromLatin1(OfficeEditor::handlerName),
      std::make_shared<SpareListener>(
          guarded(this, [this, kind](const ScriptMessage& message) { heard(kind, message); })));
  view->addUserScript(OfficeEditor::nativeScript(base_));
  // Laid out at a tab's size while hidden, as the panels' warm pages are.
  view->setGeometry(0, 0, 960, 600);
  spares_[kind] = Spare{view, std::nullopt};
  // A spare whose page process ended is of no use: the next one replaces it.
  connect(view->page(), &QWebEnginePage::renderProcessTerminated, this,
          [this, kind, view = QPointer<WebView>(view)] {
            const auto spare = spares_.find(kind);
            if (spare == spares_.end() || spare->second.view != view) return;
            spares_.erase(spare);
            view->deleteLater();
            startNext();
          });
  view->loadURL(OfficeEditor::pageURL(base_, kind), 60000);
}

void OfficeEditorPages::heard(const QString& kind, const ScriptMessage& message) {
  const auto spare = spares_.find(kind);
  if (spare == spares_.end() || spare->second.view != message.webView || !message.isMainFrame ||
      !OfficeEditor::isEditorPage(message.frameURL, base_))
    return;
  const QJsonObject body = message.body.toObject();
  if (body.value(QStringLiteral("type")).toString() != QLatin1String("ready")) return;
  const bool first = !spare->second.ready;
  spare->second.ready = message;
  if (!first) return;
  // A page announces itself every second until the app first speaks to it, and a spare may wait
  // for hours: it is told at once that it was heard. The event is one the page does not handle.
  OfficeEditor::deliver(*spare->second.view,
                        {{QStringLiteral("proto"), QString::fromLatin1(OfficeEditor::proto)},
                         {QStringLiteral("type"), QStringLiteral("heard")}},
                        {});
  Q_EMIT pageReady(kind);
  startNext();
}

const QStringList& OfficeEditorPages::spareKinds() {
  // The kinds with a page of their own to keep ready; HTML and CSV open on pages of other kinds.
  static const QStringList kinds{QStringLiteral("markdown"), QStringLiteral("xlsx"),
                                 QStringLiteral("docx"), QStringLiteral("pptx"),
                                 QStringLiteral("pdf")};
  return kinds;
}

std::optional<OfficeEditorPages::Page> OfficeEditorPages::take(const QString& kind,
                                                               const QUrl& base,
                                                               QWebEngineProfile* profile) {
  if (base != base_ || profile != profile_ || !spareKinds().contains(kind)) return std::nullopt;
  // The next document of this kind finds a spare, made once this one had time to open: the
  // pages share one renderer, and a spare loading beside the opening would slow its parse. Only
  // kinds the user opens get one, so a user who opens no document pays for no page.
  QTimer::singleShot(refillDelay_, this, [this, kind] { warm({kind}); });
  const auto spare = spares_.find(kind);
  if (spare == spares_.end() || !spare->second.view || !spare->second.ready) return std::nullopt;
  Page page{spare->second.view, *spare->second.ready};
  spares_.erase(spare);
  return page;
}

void OfficeEditorPages::clear() {
  queue_.clear();
  std::map<QString, Spare> spares;
  spares.swap(spares_);
  for (auto& [kind, spare] : spares) delete spare.view;
}

QStringList OfficeEditorPages::readyKinds() const {
  QStringList kinds;
  for (const auto& [kind, spare] : spares_)
    if (spare.view && spare.ready) kinds << kind;
  return kinds;
}
