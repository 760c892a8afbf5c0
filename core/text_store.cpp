#include "core/text_store.h"

namespace kiv {

namespace {

const StoredText* find(const TextStore& store, std::string_view name) {
  for (int i = 0; i < store.count; ++i) {
    if (view(store.texts[i].name) == name) return &store.texts[i];
  }
  return nullptr;
}

void readFrom(TextIn& in, const TextStore& store, const StoredText& text) {
  assign(in.name, view(text.name));
  in.file = kNoFile;
  in.stored = true;
  in.bytes = store.bytes + text.offset;
  in.used = text.length;
  in.pos = 0;
  in.ended = false;
  in.fileEnded = true;
  in.textAfterMark = false;
  in.lineEnds = 0;
}

// The text just opened in `in`, read whole into the store's free room and
// kept there when it ends within it. One that does not is read on from its
// file, after what the room took. Anything but a whole text leaves the store
// as it was.
void fill(IoState& io, TextIn& in, TextStore& store) {
  unsigned char* room = store.bytes + store.used;
  const std::size_t roomSize = kTextStoreSize - store.used;
  std::size_t got = 0;
  const bool regular =
      store.knownRegular != nullptr && store.knownRegular(store.context, view(in.name));
  const Status status =
      regular ? readRegular(in.file, room, roomSize, got) : readSome(in.file, room, roomSize, got);
  in.bytes = room;
  in.used = got;
  in.pos = 0;
  if (!ok(status)) {
    // Read as the text reads it, the failure is noted once, where it comes.
    in.used = 0;
    in.fileEnded = true;
    noteStatus(io, view(in.name), status);
    return;
  }
  testBreak(io);
  if (got == roomSize) return;  // too large: the rest comes from the file
  in.fileEnded = true;
  if (store.count == kMostStoredTexts) return;
  store.texts[store.count++] = StoredText{in.name, store.used, got};
  store.used += got;
  (void)closeFile(in.file);
  in.file = kNoFile;
  in.stored = true;
}

}  // namespace

void openStoredText(IoState& io, TextIn& in, TextStore& store, std::string_view name) {
  if (const StoredText* text = find(store, name)) {
    readFrom(in, store, *text);
    return;
  }
  openText(io, in, name);
  if (isOpen(in.file) && !silenced(io)) fill(io, in, store);
}

bool openStoredTextIfPresent(IoState& io, TextIn& in, TextStore& store, std::string_view name) {
  if (const StoredText* text = find(store, name)) {
    readFrom(in, store, *text);
    return true;
  }
  if (!openTextIfPresent(io, in, name)) return false;
  if (isOpen(in.file) && !silenced(io)) fill(io, in, store);
  return true;
}

}  // namespace kiv
