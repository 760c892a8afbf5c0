/*
 * Each rule copies one counter of a record and returns true, since a counter of 0 is a value and
 * not a missing one, and the block forms hand that same rule to applyToBlock as a template
 * argument, so that a change to a rule reaches both forms.
 */
#include "metrics/counter_metrics.h"

namespace kiv {

bool downloadKbValue(UserRecord record, std::int32_t& value) {
  value = downloadKb(record);
  return true;
}

bool uploadKbValue(UserRecord record, std::int32_t& value) {
  value = uploadKb(record);
  return true;
}

// A count of 65,535 stays 65,535 in the signed 32-bit value, where a signed 16-bit one would turn
// it into -1.
bool postsValue(UserRecord record, std::int32_t& value) {
  value = posts(record);
  return true;
}

bool callsValue(UserRecord record, std::int32_t& value) {
  value = calls(record);
  return true;
}

void downloadKbValues(const unsigned char* first, std::size_t stride, std::size_t count,
                      std::int32_t above, std::int32_t* values) {
  applyToBlock<downloadKbValue>(first, stride, count, above, values);
}

void uploadKbValues(const unsigned char* first, std::size_t stride, std::size_t count,
                    std::int32_t above, std::int32_t* values) {
  applyToBlock<uploadKbValue>(first, stride, count, above, values);
}

void postsValues(const unsigned char* first, std::size_t stride, std::size_t count,
                 std::int32_t above, std::int32_t* values) {
  applyToBlock<postsValue>(first, stride, count, above, values);
}

void callsValues(const unsigned char* first, std::size_t stride, std::size_t count,
                 std::int32_t above, std::int32_t* values) {
  applyToBlock<callsValue>(first, stride, count, above, values);
}

}  // namespace kiv
