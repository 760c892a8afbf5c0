// Text files that several jobs of a run read, the templates: each is read
// from its file once in a run, whole, into fixed storage, and from there
// whenever a job reads it again. A text that does not fit is read from its
// file each time, as any other text is.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/io_state.h"
#include "core/lazy_slots.h"
#include "core/short_text.h"
#include "core/text_input.h"

namespace kiv {

inline constexpr std::size_t kTextStoreSize = 256 * 1024;
inline constexpr int kMostStoredTexts = 128;

struct StoredText {
  LongText name;  // as the run opened it
  std::size_t offset;
  std::size_t length;
};

// Only what a run stores is ever written: the storage is large and mostly
// unused.
struct TextStore {
  // Whether the text of that name is known to be a regular file, which one
  // read then takes whole; none: never known.
  bool (*knownRegular)(const void* context, std::string_view name) = nullptr;
  const void* context = nullptr;
  int count = 0;
  std::size_t used = 0;
  FillSlots<StoredText, kMostStoredTexts> texts;
  unsigned char bytes[kTextStoreSize];
};

// openText, through the store: the text named `name` exactly as an earlier
// open named it comes from the store; any other is read from its file, and
// kept when it fits. One text of a store is open at a time.
void openStoredText(IoState& io, TextIn& in, TextStore& store, std::string_view name);
// openTextIfPresent, through the store.
bool openStoredTextIfPresent(IoState& io, TextIn& in, TextStore& store, std::string_view name);

}  // namespace kiv
