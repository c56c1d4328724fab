#pragma once

// The service's view of a confirmation card after an answer.
enum class ConfirmCardState { resolved, live };
