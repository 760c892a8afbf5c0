// Within the platform: each system's own text for its own error codes, which
// describeStatus gives for every outcome that has no text of the system's.
#pragma once

namespace kiv {

const char* systemMessage(int native);

}  // namespace kiv
