#pragma once

// How an answer model exposes deep thinking: a switch per session (toggle, effort) or always.
enum class ThinkingControl { toggle, effort, alwaysOn };
