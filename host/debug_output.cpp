#include "host/debug_output.h"

#include <utility>

namespace {

std::function<void(const char*)>& Sink() {
  // Made on first use, so output sent while other statics are still being built is safe.
  static std::function<void(const char*)> sink;
  return sink;
}

}  // namespace

void OutputDebugStringA(const char* text) {
  if (text == nullptr) return;
  if (auto& sink = Sink()) sink(text);
}

void SetDebugOutputSink(std::function<void(const char*)> sink) { Sink() = std::move(sink); }
