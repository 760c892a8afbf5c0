// Within the platform: each system's own text for its own error codes, which
// describeStatus gives for every outcome that has no text of the system's.
#pragma once

namespace kiv {

const char* systemMessage(int native);
// Fault::ForeignLink's: "refused: a link of USER's points to a file of
// OWNER's", the users named as the system names them.
const char* foreignLinkMessage(int linkOwner, int fileOwner);

}  // namespace kiv
