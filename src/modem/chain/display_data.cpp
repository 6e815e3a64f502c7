// The registry of display sources.
#include "modem/chain/display_data.h"

#include <map>

namespace {
std::map<std::int32_t, DisplaySource*>& sources() {
  static std::map<std::int32_t, DisplaySource*> map;
  return map;
}
std::int32_t nextHandle = 0x4B4C0001;  // arbitrary, but never 0
}  // namespace

namespace DisplayRegistry {
std::int32_t add(DisplaySource* source) {
  const std::int32_t handle = nextHandle++;
  sources()[handle] = source;
  return handle;
}
void remove(std::int32_t handle) { sources().erase(handle); }
DisplaySource* find(std::int32_t handle) {
  auto it = sources().find(handle);
  return it == sources().end() ? nullptr : it->second;
}
}  // namespace DisplayRegistry
