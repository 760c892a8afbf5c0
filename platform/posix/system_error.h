// The POSIX side of Status: how an errno value becomes an outcome.
#pragma once

#include "platform/status.h"

namespace kiv {

Status statusOf(int error);
// The status of the call that just failed.
Status lastStatus();

inline constexpr Status kSuccess{};

}  // namespace kiv
