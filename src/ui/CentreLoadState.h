#pragma once

#include <QObject>
#include <QWidget>

#include <functional>

// How far a centre's first load got: what the centre shows is its own, this is what it tells
// anyone who asks without reading its words (the test build's hook, and through it the tour).
enum class CentreLoadState { loading, loaded, empty, failed };

// Marks `centre` with `state`, kept as its "centreLoadState" property ("loading", "loaded",
// "empty", "failed").
void reportCentreLoadState(QWidget& centre, CentreLoadState state);

// Marks `centre` with what `state` says now and again after each of `changes` of `source`.
template <typename Source, typename... Changes>
void followCentreLoadState(QWidget& centre, const Source* source,
                           std::function<CentreLoadState()> state, Changes... changes) {
  const auto refresh = [&centre, state = std::move(state)] {
    reportCentreLoadState(centre, state());
  };
  (QObject::connect(source, changes, &centre, refresh), ...);
  refresh();
}
