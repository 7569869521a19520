#include "host/module_trace.h"

#include <utility>

namespace {

// Never destroyed: a module's last objects may still leave notes while the process exits.
std::function<void(const char*)>& Sink() {
  static auto* sink = new std::function<void(const char*)>();
  return *sink;
}

}  // namespace

void NoteModuleObject(const char* note) {
  if (note != nullptr && Sink()) Sink()(note);
}

void SetModuleObjectSink(std::function<void(const char*)> sink) { Sink() = std::move(sink); }
