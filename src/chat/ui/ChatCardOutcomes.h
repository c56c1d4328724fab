#pragma once

#include "chat/engine/CardOutcomes.h"

// The card views read and record their outcomes in the engine's book.
using ChatCardOutcomes = CardOutcomes;
