#include "chat/list/ChatScrollState.h"
