#pragma once

// What a piece of an assistant reply is. File-change cards join when the project snapshots
// they carry land.
enum class ContentBlockType { text, tool, confirmAction, thinking };
