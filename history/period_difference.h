// The counters of a period: each record's four counters (upload and download
// kilobytes, calls, posts) less those of its base, the snapshot record of the
// same number taken at the period's start. Where the base has no such record,
// or holds another name there (the record was given to a new user), the base
// counts as zero. A counter below its base was reset, and counts from zero:
// its difference is the counter itself. Kilobytes compare as the signed
// 32-bit numbers they are, calls and posts as unsigned 16-bit ones, and a
// difference keeps the counter's width.
//
// The differences are written as user records (core/user_record.h), or as
// records of their counters alone, so that the statistics' own rules rank
// them. Each function takes a block of records and the base's matching
// block, so that any range of the user file can be counted beside the same
// range of a snapshot.
#pragma once

#include <cstddef>

namespace kiv {

// For `count` user records from `users` on, against the `baseCount` snapshot
// records from `base` on (the first of the same number, fewer where the
// snapshot ends): writes the four differences into `out`, `count` records of
// their counters alone (countersRoom(count) bytes), nothing else.
void differencesOfUsers(const unsigned char* users, std::size_t count, const unsigned char* base,
                        std::size_t baseCount, unsigned char* out);
// The same for `count` snapshot records from `newer` on; `out` also gets
// their names.
void differencesOfSnapshots(const unsigned char* newer, std::size_t count,
                            const unsigned char* base, std::size_t baseCount, unsigned char* out);

}  // namespace kiv
