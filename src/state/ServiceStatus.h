#pragma once

// Whether a service answers: not known yet, normal, or failing.
enum class ServiceStatus { unknown, normal, error };
