#pragma once

// The kind of a toast bubble; the theme draws each in its own colour.
enum class BubbleColor { info, success, warning, error };
