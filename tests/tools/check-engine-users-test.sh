#!/usr/bin/env bash
# scripts/check-engine-users on small trees of its own, each with a compile_commands.json for
# clang: a public engine method that no product code outside the engine calls fails, also when
# another class has a method of its name that is called; a call on an engine held under any
# name (chat, svc) counts, from a source or an .hpp it includes, and so does a signal connected
# to; a published field's getter (an owned one's too) and a virtual override count as used; an
# overload and a public data member count on their own.
set -uo pipefail
script="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/check-engine-users"
failures=0
engine=$'#pragma once\nstruct Base { virtual ~Base() = default; virtual void resetForTenantChange() = 0; };\n#define VELTO_OBSERVABLE(T, get, set, init) \\\n public: T get() const { return {}; } void set(const T&) {}\n#define VELTO_OBSERVABLE_OWNED(T, get, set, init) \\\n public: T get() const { return {}; } private: void set(const T&) {}\nclass WebSocketChatService : public Base {\n public:\n  VELTO_OBSERVABLE(int, shown, setShown, 0)\n  VELTO_OBSERVABLE_OWNED(int, owned, setOwned, 0)\n public:\n  void connect();\n  void reset();\n  void resetForTenantChange() override;\n  void shownChanged();\n private:\n  void step();\n};'
other=$'#pragma once\nstruct Wiring { void reset(); };'

# case <pass|fail> <name> <source of src/chat/ui/View.cpp> <text the output must hold, or empty>
case_() {
  dir="$(mktemp -d)"
  mkdir -p "$dir/scripts" "$dir/src/chat/engine" "$dir/src/chat/ui" "$dir/src/app" "$dir/build"
  cp "$script" "$dir/scripts/"
  printf '%s\n' "$engine" >"$dir/src/chat/engine/ChatEngine.h"
  printf '%s\n' "$other" >"$dir/src/app/Wiring.h"
  printf '%s\n' "$3" >"$dir/src/chat/ui/View.cpp"
  printf '#pragma once\n#include "chat/engine/ChatEngine.h"\ninline void hop(WebSocketChatService* svc) { svc->connect(); }\n' \
    >"$dir/src/chat/ui/Hop.hpp"
  printf '[{"directory": "%s", "file": "%s", "command": "c++ -std=c++20 -I%s -c %s -o View.o"}]\n' \
    "$dir/build" "$dir/src/chat/ui/View.cpp" "$dir/src" "$dir/src/chat/ui/View.cpp" \
    >"$dir/build/compile_commands.json"
  output="$("$dir/scripts/check-engine-users" "$dir/build" 2>&1)"
  status=$?
  if { [ "$1" = pass ] && [ $status -ne 0 ]; } || { [ "$1" = fail ] && [ $status -eq 0 ]; } ||
     { [ -n "$4" ] && [[ "$output" != *"$4"* ]]; }; then
    echo "FAIL: $2 (status $status)"; echo "$output"; failures=$((failures + 1))
  else
    echo "ok: $2"
  fi
  rm -rf "$dir"
}

case_ fail "a public name called only on a namesake of another class" \
  $'#include "app/Wiring.h"\n#include "chat/engine/ChatEngine.h"\nvoid f(Wiring& w, WebSocketChatService& chat) { w.reset(); chat.connect(); chat.shown(); }\nauto s = &WebSocketChatService::shownChanged;' \
  "src/chat/engine/ChatEngine.h:13: reset() is used on the engine by no product code outside the engine"
case_ pass "every public name called on an engine of any name, in a header or by a signal" \
  $'#include "chat/ui/Hop.hpp"\nvoid f(WebSocketChatService& chat) { chat.reset(); }\nvoid g(WebSocketChatService* e) { hop(e); }\nauto s = &WebSocketChatService::shownChanged;' \
  ""
case_ fail "a call from a header no source includes" \
  $'#include "chat/engine/ChatEngine.h"\nvoid f(WebSocketChatService& chat) { chat.reset(); }\nauto s = &WebSocketChatService::shownChanged;' \
  "connect() is used on the engine by no product code outside the engine"

# An overload and a data member are names of their own: unused beside a used namesake, they fail.
plain="$engine"
engine="${plain/  void reset();/  void reset();
  void reset(int hard);
  int rounds = 0;}"
case_ fail "an unused overload beside the used one" \
  $'#include "chat/ui/Hop.hpp"\nvoid f(WebSocketChatService& chat) { chat.reset(); chat.rounds = 1; }\nvoid g(WebSocketChatService* e) { hop(e); }\nauto s = &WebSocketChatService::shownChanged;' \
  "reset(int) is used on the engine by no product code outside the engine"
case_ fail "an unused public data member" \
  $'#include "chat/ui/Hop.hpp"\nvoid f(WebSocketChatService& chat) { chat.reset(); chat.reset(1); }\nvoid g(WebSocketChatService* e) { hop(e); }\nauto s = &WebSocketChatService::shownChanged;' \
  "rounds is used on the engine by no product code outside the engine"
case_ pass "each overload and the data member used" \
  $'#include "chat/ui/Hop.hpp"\nvoid f(WebSocketChatService& chat) { chat.reset(); chat.reset(1); chat.rounds = 2; }\nvoid g(WebSocketChatService* e) { hop(e); }\nauto s = &WebSocketChatService::shownChanged;' \
  ""
engine="$plain"

[ $failures -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
