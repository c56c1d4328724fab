#pragma once

#include "chat/engine/ChatEngineTimings.h"

#include <QString>

// How streamed text leaves the sentence buffer for the reply's blocks: in pieces that end at
// a clause break, so a text block grows once per clause rather than once per chunk.
namespace StreamTextRelease {

// Cuts from the front of `buffer` what may be released: everything up to and including its
// last clause break; then also the rest once it holds `runLimit` characters, so a long run
// without punctuation is not held back further. Empty when nothing may go yet.
QString take(QString& buffer, int runLimit = ChatEngineTimings::sentenceReleaseChars);

}  // namespace StreamTextRelease
