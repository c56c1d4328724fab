#pragma once

// What a piece of an assistant reply is.
enum class ContentBlockType { text, tool, confirmAction, thinking, fileChange, heldChanges };
