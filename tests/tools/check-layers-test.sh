#!/usr/bin/env bash
# scripts/check-layers on small trees of its own: a new bag of std::function members in a struct
# named *Hooks, *Targets or *Bridge fails, nested or not, on one line or many, mutable or
# through an alias (one from another header, an alias of an alias), an optional or a list of
# functions, named after an export macro or an attribute, and one named *Services under src/web;
# an *Environment's test seams, a struct of virtual calls, a *Services class outside src/web and a
# listed bag pass; a listed bag that holds no function any more fails. Inside an area, an include
# between web/panels and web/sidepanel fails either way, as does one up the folders of chat or into
# a folder with no rank, as does the chat engine's inside included outside the engine and its
# tests; one down the folders, within a folder and from a test passes. A project header named in
# src/ otherwise than "area/…" fails, as does a test's relative path into src/. The engine's
# own tests reach its inside only through a helper header of tests/chat/engine/, which no other
# test includes. An include the rules cannot read literally fails: one named by a macro, with a
# comment in it, continued on the next line, include_next, a doubled slash. .hpp and .inl count.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/check-layers"
failures=0

# tree <allowlist text> <file> <text>: a fresh tree holding one source file.
tree() {
  dir="$(mktemp -d)"
  mkdir -p "$dir/scripts" "$dir/cmake" "$dir/src/web" "$dir/tests" "$dir/bridge-host" "$dir/bench"
  cp "$script" "$dir/scripts/check-layers"
  cp "$(dirname "$script")/../cmake/layers.txt" "$dir/cmake/layers.txt"
  : >"$dir/scripts/style-allowlist"
  printf '%s\n' "$1" >"$dir/scripts/bag-allowlist"
  mkdir -p "$dir/$(dirname "$2")"
  printf '%s\n' "$3" >"$dir/$2"
}

# check <pass|fail> <case> <allowlist text> <file> <text> <text the output must hold, or empty>
check() {
  tree "$3" "$4" "$5"
  expect "$1" "$2" "$6"
}

# add <file> <text>: one more source file in the tree check or tree made.
add() {
  mkdir -p "$dir/$(dirname "$1")"
  printf '%s\n' "$2" >"$dir/$1"
}

# expect <pass|fail> <case> <text the output must hold, or empty>
expect() {
  output="$("$dir/scripts/check-layers" 2>&1)"
  status=$?
  if { [ "$1" = pass ] && [ $status -ne 0 ]; } || { [ "$1" = fail ] && [ $status -eq 0 ]; } ||
     { [ -n "$3" ] && [[ "$output" != *"$3"* ]]; }; then
    echo "FAIL: $2 (status $status)"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
  rm -rf "$dir"
}

check fail "a new *Hooks bag" "" src/web/PageHooks.h \
  $'#pragma once\n#include <functional>\nstruct PageHooks {\n  std::function<void()> reload;\n};' \
  "src/web/PageHooks.h:4: a std::function member in PageHooks"
check fail "a nested Hooks bag" "" src/web/Pages.h \
  $'#pragma once\n#include <functional>\nclass Pages {\n public:\n  struct Hooks {\n    int count = 0;\n    std::function<bool(int)>\n        allowed;\n  };\n};' \
  "src/web/Pages.h:7: a std::function member in Hooks"
check fail "a *Targets bag" "" src/web/PageTargets.h \
  $'struct PageTargets {\n  const std::function<void()> open;\n};' \
  "a std::function member in PageTargets"
check fail "a *Services bag of the web pages" "" src/web/PageRequests.h \
  $'#include <functional>\nstruct PageServices {\n  const void* config = nullptr;\n  std::function<void()> openWindow;\n};' \
  "src/web/PageRequests.h:4: a std::function member in PageServices"
check fail "a one-line *Hooks bag" "" src/web/PageHooks.h \
  $'#pragma once\nstruct PageHooks { std::function<void()> reload; };' \
  "src/web/PageHooks.h:2: a std::function member in PageHooks"
check fail "a mutable member" "" src/web/PageHooks.h \
  $'struct PageHooks {\n  int count = 0;\n  mutable std::function<void()> reload;\n};' \
  "src/web/PageHooks.h:3: a std::function member in PageHooks"
check fail "a nested one-line bag" "" src/web/Pages.h \
  $'class Pages {\n public:\n  struct Hooks { int count = 0; std::function<void()> reload; };\n  void run();\n};' \
  "src/web/Pages.h:3: a std::function member in Hooks"
check fail "a member typed by an alias" "" src/web/PageHooks.h \
  $'#include <functional>\nusing Reload = std::function<void()>;\nstruct PageHooks {\n  Reload make();  // a method\n  Reload reload;\n};' \
  "src/web/PageHooks.h:5: a std::function member in PageHooks"
tree "" src/core/QuxCallback.h $'#pragma once\n#include <functional>\nusing Callback = std::function<void()>;'
add src/web/PageHooks.h $'#include "core/QuxCallback.h"\nstruct PageHooks {\n  Callback reload;\n};'
expect fail "a member typed by an alias from another header" "src/web/PageHooks.h:3: a std::function member in PageHooks"
tree "" src/core/QuxCallback.h $'#pragma once\n#include <functional>\nusing Callback = std::function<void()>;'
add src/core/QuxStep.h $'#pragma once\n#include "core/QuxCallback.h"\nnamespace qux {\nusing Step =\n    Callback;\n}'
add src/web/PageHooks.h $'#include "core/QuxStep.h"\nstruct PageHooks {\n  qux::Step reload;\n};'
expect fail "a member typed by an alias of an alias" "src/web/PageHooks.h:3: a std::function member in PageHooks"
check fail "an optional function" "" src/web/PageHooks.h \
  $'#include <optional>\nstruct PageHooks {\n  std::optional<std::function<void()>> reload;\n};' \
  "src/web/PageHooks.h:3: a std::function member in PageHooks"
check fail "a list of functions" "" src/web/PageHooks.h \
  $'struct PageHooks {\n  QList<std::function<void(int)>> steps = {};\n};' \
  "src/web/PageHooks.h:2: a std::function member in PageHooks"
tree "" src/core/QuxCallback.h $'using Callback = std::function<void()>;'
add src/web/PageHooks.h $'struct PageHooks {\n  std::optional<Callback> reload;\n};'
expect fail "an optional of an alias" "src/web/PageHooks.h:2: a std::function member in PageHooks"
check fail "a struct named after an export macro" "" src/web/PageHooks.h \
  $'struct Q_DECL_EXPORT PageHooks {\n  std::function<void()> reload;\n};' \
  "src/web/PageHooks.h:2: a std::function member in PageHooks"
check fail "a struct named after an attribute" "" src/web/PageHooks.h \
  $'struct [[nodiscard]] PageHooks {\n  std::function<void()> reload;\n};' \
  "src/web/PageHooks.h:2: a std::function member in PageHooks"
check fail "a final class with a base, an attribute and a macro" "" src/web/PageHooks.h \
  $'class alignas(8) VELTO_EXPORT PageHooks final : public QObject {\n  Q_OBJECT\n public:\n  std::function<void()> reload;\n};' \
  "src/web/PageHooks.h:2: a std::function member in PageHooks"
check pass "a bag of values and names like functions" "" src/web/PageHooks.h \
  $'using Count = int;\nstruct PageHooks {\n  Count count = 0;\n  std::optional<int> limit;\n  QList<QString> functionNames;\n  PageHooks(std::function<void()> step);\n  std::function<void()> make(int) const;\n  using Step = std::function<void()>;\n  friend std::function<void()> cut(PageHooks&);\n};' \
  ""
check pass "functions in comments, strings and parameters" "" src/web/PageHooks.h \
  $'struct PageHooks {\n  // std::function<void()> old;\n  const char* text = "std::function<void()> x;";\n  void each(std::function<void()> step);\n  std::function<void()> make() const;\n};' \
  ""
check pass "a *Services class above the web" "" src/app/AppServices.h \
  $'#include <functional>\nclass AppServices {\n public:\n  std::function<void()> quit;\n};' \
  ""
check pass "an *Environment's test seam" "" src/web/PageEnvironment.h \
  $'#include <functional>\nstruct PageEnvironment {\n  std::function<int()> clock;\n};' \
  ""
check pass "a port with a nested value type" "" src/web/PageBridge.h \
  $'#include <functional>\nclass PageBridge {\n public:\n  virtual ~PageBridge() = default;\n  virtual void reload() = 0;\n  void each(std::function<void()> step);\n  struct Step {\n    std::function<void()> run;\n  };\n};\nstruct PageBridge;' \
  ""
check pass "a listed bag" "src/web/PageHooks.h PageHooks" src/web/PageHooks.h \
  $'struct PageHooks {\n  std::function<void()> reload;\n};' \
  ""
check fail "a listed bag that became a port" "src/web/PageHooks.h PageHooks" src/web/PageHooks.h \
  $'struct PageHooks {\n  virtual void reload() = 0;\n};' \
  "listed in scripts/bag-allowlist but holds no std::function member"

check fail "web/panels including the side panel" "" src/web/panels/PanelPage.cpp \
  $'#include "web/sidepanel/SidePanelStore.h"' \
  "web/panels must not include \"web/sidepanel/SidePanelStore.h\": web/sidepanel sits beside it"
check fail "the side panel including web/panels" "" src/web/sidepanel/SidePanelPage.cpp \
  $'#include "web/host/WebView.h"\n#include "web/panels/EmbeddedWebPanel.h"' \
  "src/web/sidepanel/SidePanelPage.cpp:2: web/sidepanel must not include \"web/panels/EmbeddedWebPanel.h\""
check fail "the chat engine including the chat views" "" src/chat/engine/ChatTurn.cpp \
  $'#include "chat/small/SSEReplyStream.h"\n#include "chat/ui/MessageActions.h"' \
  "src/chat/engine/ChatTurn.cpp:2: chat/engine must not include \"chat/ui/MessageActions.h\": chat/ui sits above chat/engine"
check fail "the office root including a folder above it" "" src/office/OfficeFiles.cpp \
  $'#include "office/editor/OfficeEditor.h"' \
  "office/. must not include \"office/editor/OfficeEditor.h\": office/editor sits above office/."
check fail "a folder with no rank" "" src/chat/cards/ChatCard.cpp \
  $'#include "chat/engine/ChatEngine.h"' \
  "src/chat/cards has no rank among the folders of chat"
check pass "includes down the folders and within one" "" src/web/sidepanel/SidePanelPage.cpp \
  $'#include "web/WebProfile.h"\n#include "web/host/WebView.h"\n#include "web/sidepanel/SidePanelStore.h"' \
  ""
check fail "the engine's inside included outside the engine" "" tests/chat/EngineTest.cpp \
  $'#include "chat/engine/WebSocketChatService.h"' \
  "tests/chat/EngineTest.cpp:1: \"chat/engine/WebSocketChatService.h\" is the chat engine's inside"
check pass "the engine's inside included by one of its parts" "" src/chat/engine/PushDesk.cpp \
  $'#include "chat/engine/WebSocketChatService.h"' ""
check pass "the chat composer on the views, sessions and engine" "" src/chat/composer/ComposerSend.cpp \
  $'#include "chat/engine/ChatEngine.h"\n#include "chat/sessions/SessionText.h"\n#include "chat/ui/MessageActions.h"' \
  ""
check fail "a relative project include" "" src/web/panels/PanelPage.cpp \
  $'#include "../sidepanel/SidePanelStore.h"' \
  "src/web/panels/PanelPage.cpp:1: \"../sidepanel/SidePanelStore.h\" climbs folders"
check fail "a project include in angle brackets" "" src/core/CoreThing.cpp \
  $'#include <QString>\n#include <chat/engine/ChatEngine.h>' \
  "src/core/CoreThing.cpp:2: <chat/engine/ChatEngine.h> is a project header"
check fail "a project include by its bare name" "" src/chat/ui/MessageView.cpp \
  $'#include "MessageView.h"' \
  "src/chat/ui/MessageView.cpp:1: \"MessageView.h\" names no area"
check fail "the engine's inside reached from a test by a relative path" "" tests/chat/ui/ViewTest.cpp \
  $'#include "../../../src/chat/engine/WebSocketChatService.h"' \
  "reaches into src/ by a relative path; write \"chat/engine/WebSocketChatService.h\""
check pass "moc output, system headers and a test's own neighbours" "" src/web/host/WebView.cpp \
  $'#include "web/host/WebView.h"\n#include <QtCore/QString>\n#include <functional>\n#include "WebView.moc"' \
  ""
check pass "a test beside its own helpers" "" tests/web/panels/PanelsTest.cpp \
  $'#include "../sidepanel/FakeSidePanelChat.h"\n#include <gtest/gtest.h>' \
  ""
check fail "the engine's own test on its inside, past the helper header" "" tests/chat/engine/RoundTest.cpp \
  $'#include "chat/engine/WebSocketChatService.h"' \
  "tests/chat/engine/RoundTest.cpp:1: \"chat/engine/WebSocketChatService.h\" is the chat engine's inside"
tree "" tests/chat/engine/EngineInside.h $'#pragma once\n#include "chat/engine/WebSocketChatService.h"'
add tests/chat/engine/RoundTest.cpp $'#include "chat/engine/EngineInside.h"'
expect pass "the engine's own tests through their helper header" ""
tree "" tests/chat/engine/EngineInside.h $'#pragma once\n#include "chat/engine/WebSocketChatService.h"'
add tests/chat/ui/ViewTest.cpp $'#include "chat/engine/EngineInside.h"'
expect fail "the engine tests' helper header in another area's test" \
  "tests/chat/ui/ViewTest.cpp:1: \"chat/engine/EngineInside.h\" opens the chat engine's inside to its own tests alone"
check fail "an include named by a macro" "" src/chat/ui/QuxIn.cpp \
  $'#define H "core//StrictUtf8.h"\n#include H' \
  "src/chat/ui/QuxIn.cpp:2: an include that is not a name in quotes or angle brackets"
check fail "an include continued on the next line" "" src/chat/ui/QuxIn.cpp \
  $'#include \\\n  "chat/engine/WebSocketChatService.h"' \
  "src/chat/ui/QuxIn.cpp:1: an include continued on the next line"
check fail "a directive continued into an include" "" src/chat/ui/QuxIn.cpp \
  $'#\\\ninclude "chat/engine/WebSocketChatService.h"' \
  "src/chat/ui/QuxIn.cpp:1: an include continued on the next line"
check fail "a commented include" "" src/chat/ui/QuxIn.cpp \
  $'#include /* the engine */ "chat/engine/WebSocketChatService.h"' \
  "src/chat/ui/QuxIn.cpp:1: an include that is not a name in quotes or angle brackets"
check fail "a doubled slash in an include" "" src/chat/ui/QuxIn.cpp \
  $'#include "chat/engine//WebSocketChatService.h"' \
  "src/chat/ui/QuxIn.cpp:1: a doubled slash in an include"
check fail "include_next" "" src/chat/ui/QuxIn.cpp \
  $'#include_next "chat/engine/WebSocketChatService.h"' \
  "src/chat/ui/QuxIn.cpp:1: include_next hides which header it names"
check fail "an include upward from a .hpp" "" src/core/Qux.hpp \
  $'#include "app/Wiring.h"' \
  "src/core/Qux.hpp:1: core must not include \"app/Wiring.h\""
check fail "the engine's inside from an .inl" "" src/chat/ui/Qux.inl \
  $'#include "chat/engine/WebSocketChatService.h"' \
  "src/chat/ui/Qux.inl:1: \"chat/engine/WebSocketChatService.h\" is the chat engine's inside"
check pass "an include with a comment after it" "" src/chat/ui/QuxIn.cpp \
  $'#include "chat/engine/ChatEngine.h"  // the engine' ""
check pass "a test across the web folders" "" tests/web/panels/PanelsTest.cpp \
  $'#include "web/panels/EmbeddedWebPanel.h"\n#include "web/sidepanel/SidePanelStore.h"' \
  ""

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
