#pragma once

#include "web/ScriptMessage.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <map>
#include <optional>

class QWebEngineProfile;
class WebView;

// Editor pages loaded ahead of need, one spare per kind: the page, its kind's bundle parsed and
// run, and its "ready" kept, so that opening a document only sends the file. Each opening of a
// kind makes the kind's next spare a little later, so only kinds the user opens hold a page;
// `clear` drops them all (sign-out, account switch). Main thread.
class OfficeEditorPages : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kRefillDelay{10000};
  // `base` is the editor page's base (empty: the shipped page); a taken spare is made again
  // `refillDelay` later.
  OfficeEditorPages(QWebEngineProfile* profile, QUrl base = {},
                    std::chrono::milliseconds refillDelay = kRefillDelay,
                    QObject* parent = nullptr);
  ~OfficeEditorPages() override;

  // The kinds that keep a spare.
  static const QStringList& spareKinds();
  // Starts a spare of each kind that has none, one after another.
  void warm(const QStringList& kinds);
  // A spare of `kind` on `base`'s page that announced itself: the caller owns the view from now
  // on and replays `ready` to its editor. None while the kind's spare is still loading.
  struct Page {
    WebView* view;
    ScriptMessage ready;
  };
  std::optional<Page> take(const QString& kind, const QUrl& base, QWebEngineProfile* profile);
  void clear();
  // The kinds whose spare has announced itself.
  QStringList readyKinds() const;

 Q_SIGNALS:
  void pageReady(const QString& kind);

 private:
  struct Spare {
    QPointer<WebView> view;
    std::optional<ScriptMessage> ready;
  };
  void startNext();
  void heard(const QString& kind, const ScriptMessage& message);

  QWebEngineProfile* profile_;
  std::chrono::milliseconds refillDelay_;
  QUrl base_;
  std::map<QString, Spare> spares_;
  QStringList queue_;
};
