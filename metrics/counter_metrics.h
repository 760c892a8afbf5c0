// The five statistics copied straight from a counter of the user record. Each
// always yields a value, a signed 32-bit number, so the 16-bit counters keep
// their whole unsigned range.
#pragma once

#include <cstdint>

#include "core/user_record.h"

namespace kiv {

bool downloadKbValue(UserRecord record, std::int32_t& value);
bool uploadKbValue(UserRecord record, std::int32_t& value);
bool postsValue(UserRecord record, std::int32_t& value);
bool callsValue(UserRecord record, std::int32_t& value);

// The same rules over a block of users (see applyToBlock).
void downloadKbValues(const unsigned char* first, std::size_t stride, std::size_t count,
                      std::int32_t above, std::int32_t* values);
void uploadKbValues(const unsigned char* first, std::size_t stride, std::size_t count,
                    std::int32_t above, std::int32_t* values);
void postsValues(const unsigned char* first, std::size_t stride, std::size_t count,
                 std::int32_t above, std::int32_t* values);
void callsValues(const unsigned char* first, std::size_t stride, std::size_t count,
                 std::int32_t above, std::int32_t* values);

}  // namespace kiv
