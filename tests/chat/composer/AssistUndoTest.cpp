#include "chat/composer/AssistUndo.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

namespace {

TEST(AssistUndoTest, Generations) {
  // Each case runs its steps on a fresh pill; `timers` holds the generations of armed timers.
  const struct {
    const char* name;
    std::vector<std::function<void(AssistUndo&, std::vector<int>&)>> steps;
    std::optional<QString> original;
    std::optional<AssistUndo::Kind> kind;
  } cases[] = {
      {"optimised then its timer",
       {[](AssistUndo& u, auto& t) { t.push_back(u.applyOptimized("new", " old ").generation); },
        [](AssistUndo& u, auto& t) { u.retire(t[0]); }},
       std::nullopt,
       AssistUndo::Kind::optimize},
      {"two quick optimisations: the first timer is void",
       {[](AssistUndo& u, auto& t) { t.push_back(u.applyOptimized("b", "a").generation); },
        [](AssistUndo& u, auto& t) { t.push_back(u.applyOptimized("c", "b").generation); },
        [](AssistUndo& u, auto& t) { u.retire(t[0]); }},
       QStringLiteral("b"),
       AssistUndo::Kind::optimize},
      {"the replacement's own text keeps the pill",
       {[](AssistUndo& u, auto&) { u.applyOptimized("b", "a"); },
        [](AssistUndo& u, auto&) { u.inputChanged("b"); }},
       QStringLiteral("a"),
       AssistUndo::Kind::optimize},
      {"an edit retires it",
       {[](AssistUndo& u, auto&) { u.applyOptimized("b", "a"); },
        [](AssistUndo& u, auto&) { u.inputChanged("bx"); }},
       std::nullopt,
       AssistUndo::Kind::optimize},
      {"injected into an empty composer arms nothing",
       {[](AssistUndo& u, auto&) { u.inject("text", ""); }},
       std::nullopt,
       AssistUndo::Kind::optimize},
      {"injected over text arms a refill pill",
       {[](AssistUndo& u, auto&) { u.inject("text", "mine"); }},
       QStringLiteral("mine"),
       AssistUndo::Kind::refill},
      {"a timer after a dismissal and a new pill is void",
       {[](AssistUndo& u, auto& t) { t.push_back(u.applyOptimized("b", "a").generation); },
        [](AssistUndo& u, auto&) { u.dismiss(); }, [](AssistUndo& u, auto&) { u.inject("c", "b"); },
        [](AssistUndo& u, auto& t) { u.retire(t[0]); }},
       QStringLiteral("b"),
       AssistUndo::Kind::refill},
  };
  for (const auto& c : cases) {
    AssistUndo undo;
    std::vector<int> timers;
    for (const auto& step : c.steps) step(undo, timers);
    EXPECT_EQ(undo.original, c.original) << c.name;
    EXPECT_EQ(undo.kind, c.kind) << c.name;
  }
}

TEST(AssistUndoTest, UndoRestoresTheUntrimmedEarlierInput) {
  AssistUndo undo;
  const auto replaced = undo.applyOptimized("better", "  raw text \n");
  EXPECT_EQ(replaced.inputText, QStringLiteral("better"));
  EXPECT_EQ(replaced.delayMs, AssistUndo::optimizeDelayMs);
  EXPECT_EQ(undo.undo(), QStringLiteral("  raw text \n"));
  EXPECT_FALSE(undo.original.has_value());
  EXPECT_EQ(undo.undo(), std::nullopt);
  const int before = undo.generation;
  undo.dismiss();  // nothing shown: no new generation
  EXPECT_EQ(undo.generation, before);
  EXPECT_EQ(undo.inject("x", "y").delayMs, AssistUndo::refillDelayMs);
}

}  // namespace
