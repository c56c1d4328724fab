#pragma once

#include "office/editor/OfficeEditorClock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWebEngineView;
class WebView;

// How a loaded print view reaches paper: the system print dialog in the app; tests print to a
// file. `done` is called once: ok with an empty message, or false with the reason.
class OfficePrinter {
 public:
  using Done = std::function<void(bool ok, const QString& message)>;
  virtual ~OfficePrinter() = default;
  virtual void print(QWebEngineView& view, Done done) = 0;
};

// The system print dialog over the view's window, then the view's own printing.
class DialogOfficePrinter final : public OfficePrinter {
 public:
  void print(QWebEngineView& view, Done done) override;
};

// One print request of the editor page: the page's self-contained HTML in an off-screen view
// of its own (fresh off-the-record profile, no bridge, scripts off, an A4 page at 96 dpi) that
// reaches nothing but that HTML and inline data. Finishes exactly once.
class OfficePrintJob final : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(bool ok, const QString& message)>;
  static constexpr int kWidth = 794;
  static constexpr int kHeight = 1123;

  OfficePrintJob(std::shared_ptr<OfficePrinter> printer,
                 std::shared_ptr<OfficeEditorClock> clock, Completion completion,
                 QObject* parent = nullptr);
  ~OfficePrintJob() override;

  // Loads `html` as a page of `base`'s origin; 30 seconds to load.
  void start(const QString& html, const QUrl& base);
  // Only the first outcome counts.
  void finish(bool ok, const QString& message);
  bool finished() const { return !completion_; }
  QWebEngineView* view() const;

 private:
  void loaded(bool ok);
  void runPrint();

  std::shared_ptr<OfficePrinter> printer_;
  std::shared_ptr<OfficeEditorClock> clock_;
  Completion completion_;
  OfficeEditorClock::Cancel deadline_;
  QPointer<WebView> view_;
};
