#pragma once

// The state of the push connection as the UI shows it.
struct WSConnectionState {
  enum class Kind { reconnecting, disconnected, connecting, connected };

  Kind kind = Kind::disconnected;
  int attempt = 0;  // only for `reconnecting`

  static WSConnectionState reconnecting(int attempt) { return {Kind::reconnecting, attempt}; }
  static WSConnectionState disconnected() { return {Kind::disconnected, 0}; }
  static WSConnectionState connecting() { return {Kind::connecting, 0}; }
  static WSConnectionState connected() { return {Kind::connected, 0}; }

  friend bool operator==(const WSConnectionState& a, const WSConnectionState& b) {
    return a.kind == b.kind && (a.kind != Kind::reconnecting || a.attempt == b.attempt);
  }
};
