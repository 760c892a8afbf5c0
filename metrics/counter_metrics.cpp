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

bool postsValue(UserRecord record, std::int32_t& value) {
  value = posts(record);
  return true;
}

bool callsValue(UserRecord record, std::int32_t& value) {
  value = calls(record);
  return true;
}

}  // namespace kiv
