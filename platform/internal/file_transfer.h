// Within the platform: each system's own loop for moving bytes between a file
// and memory, which the public reads and writes (files.h) share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/files.h"

namespace kiv {

// Reads until n bytes are in or the file ends: from the file's position, or
// with `at` from that offset on, as readSome and readAt promise. With
// `regular`, a read that comes short is the end.
Status readUpTo(FileHandle file, void* buffer, std::size_t n, std::size_t& got,
                const std::uint64_t* at, bool regular = false);
// Writes all n bytes: at the file's position, or with `at` from that offset
// on, as writeAll and writeAt promise.
Status writeFrom(FileHandle file, const void* data, std::size_t n, const std::uint64_t* at);

}  // namespace kiv
