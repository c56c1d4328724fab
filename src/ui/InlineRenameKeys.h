#pragma once

#include <functional>

class QEvent;

// The keys of a title edited in place, for the field's event filter: Escape calls `cancel`
// and is taken (true); leaving the field calls `finish`, which the owner ignores once it is no
// longer editing (after a cancel).
bool takeInlineRenameKey(const QEvent& event, const std::function<void()>& cancel,
                         const std::function<void()>& finish);
