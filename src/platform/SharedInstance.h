#pragma once

#include <QtGlobal>

#include <atomic>
#include <memory>
#include <mutex>

// The process-wide instance behind a type's `shared()`. The app's composition root
// (src/app/AppServices) makes each service with its collaborators, on the main thread and in a
// fixed order, and installs it here. Outside the app (tests, small tools) nothing is installed:
// the ambient services (the logger, the theme, the desktop's appearance and what they stand on)
// then make a default on first use, and every other service fails loudly, so that no hidden
// instance of it is ever built behind a test's back.
template <typename T>
class SharedInstance {
 public:
  // Installs `instance`. Fails loudly when an instance is in place, installed or made by
  // default: two instances of one service would each hold their own state.
  static void install(T& instance, const char* typeName) {
    std::lock_guard lock(mutex_);
    if (current_.load(std::memory_order_relaxed))
      qFatal(
          "%s: a shared instance exists already (was shared() used before the app's services "
          "were made?), so another cannot be installed",
          typeName);
    current_.store(&instance, std::memory_order_release);
  }

  // Removes the installed `instance` before it is destroyed.
  static void uninstall(T& instance) {
    std::lock_guard lock(mutex_);
    if (current_.load(std::memory_order_relaxed) == &instance && !madeByDefault_)
      current_.store(nullptr, std::memory_order_release);
  }

  // The installed instance; fails loudly when there is none.
  static T& installed(const char* typeName) {
    T* instance = current_.load(std::memory_order_acquire);
    if (!instance)
      qFatal("%s::shared() was called, but the app's services did not install one", typeName);
    return *instance;
  }

  // The installed instance, else the one `makeDefault()` returns, made once and never released.
  template <typename MakeDefault>
  static T& installedOrDefault(MakeDefault makeDefault) {
    if (T* instance = current_.load(std::memory_order_acquire)) return *instance;
    std::lock_guard lock(mutex_);
    if (T* instance = current_.load(std::memory_order_relaxed)) return *instance;
    T* made = makeDefault();
    madeByDefault_ = true;
    current_.store(made, std::memory_order_release);
    return *made;
  }

 private:
  static inline std::mutex mutex_;
  static inline std::atomic<T*> current_{nullptr};
  static inline bool madeByDefault_ = false;
};

// Makes a T and installs it: how the composition roots make their services.
template <typename T, typename... Args>
std::unique_ptr<T> makeInstalled(const char* typeName, Args&&... args) {
  auto instance = std::make_unique<T>(std::forward<Args>(args)...);
  SharedInstance<T>::install(*instance, typeName);
  return instance;
}

// Uninstalls and destroys what makeInstalled made; nothing when it is empty.
template <typename T>
void destroyInstalled(std::unique_ptr<T>& instance) {
  if (!instance) return;
  SharedInstance<T>::uninstall(*instance);
  instance.reset();
}
