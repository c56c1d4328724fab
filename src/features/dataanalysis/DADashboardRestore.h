#pragma once

#include <QString>

#include <optional>

class Clock;

// Bringing a freshly built dashboard back to the page the user last looked at, as pure state:
// the saved fragment waits to be loaded; page contexts of other pages are held back until the
// target page reports (or 4 s after the jump); then for 3 s only the target page and its
// sub-pages count. A view that was reused never restores and never reloads.
class DADashboardRestore {
 public:
  static constexpr qint64 kQuietMs = 3000;

  explicit DADashboardRestore(const Clock& clock) : clock_(clock) {}

  // A new view with the saved fragment ("#/a/b?x=1"; empty: nothing to restore).
  void begin(const QString& savedHash);
  // A reused view: nothing to restore, no reload.
  void adopt() { freshWebView_ = false; }

  // What to do with a page context that arrived while the page shows `currentPath`.
  struct Verdict {
    bool accept = false;
    bool jump = false;  // load `pendingHash` now
    QString log;        // why it was held back, for the log
  };
  Verdict onContext(const QString& currentPath);

  enum class AfterLoad { nothing, fallbackJumpLater, reloadOnce };
  // A navigation finished.
  AfterLoad onNavigationFinished();
  // The fallback 1.5 s after a finished navigation: whether to jump now.
  bool fallbackDue() const { return !hashJumpExecuted_ && pendingHash_.has_value(); }
  // The jump: the fragment to load ("#" in front), the saved one forgotten.
  QString takeJump();
  // 4 s after a jump: whether the wait was still on (and is now given up).
  bool giveUpWaiting();

  std::optional<QString> pendingHash() const { return pendingHash_; }
  std::optional<QString> restoringToPath() const { return restoringToPath_; }
  bool hashJumpExecuted() const { return hashJumpExecuted_; }

  // The page path of a fragment: without a leading "#/", "#" or "/", cut before "?".
  static QString pathOf(const QString& fragment);

 private:
  const Clock& clock_;
  std::optional<QString> pendingHash_;
  std::optional<QString> restoringToPath_;
  std::optional<qint64> cooldownUntil_;
  std::optional<QString> cooldownTargetPath_;
  bool hashJumpExecuted_ = false;
  bool freshWebView_ = true;
  bool didInitialReload_ = false;
};
