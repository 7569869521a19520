// Listener: a dependent that holds one target through its reference 0, as a bound node holds its
// modifier, and records every notification that reaches it.
#pragma once

#include <vector>

#include "host/ref.h"

class Listener : public ReferenceTarget {
 public:
  struct Heard {
    ReferenceTarget* from;
    PartID part;
    RefMessage message;
    Interval interval;
  };
  std::vector<Heard> heard;
  ReferenceTarget* target = nullptr;

  Listener() = default;
  explicit Listener(ReferenceTarget* t) { MakeRefByID(FOREVER, 0, t); }

  SClass_ID SuperClassID() override { return 0x1234; }
  int NumRefs() override { return 1; }
  RefTargetHandle GetReference(int) override { return target; }
  void SetReference(int, RefTargetHandle t) override { target = t; }
  RefResult NotifyRefChanged(Interval iv, RefTargetHandle from, PartID& part,
                             RefMessage msg) override {
    heard.push_back({from, part, msg, iv});
    return REF_SUCCEED;
  }

  // How many of the messages heard had this part mask (and this message, when given).
  int Count(PartID part, RefMessage message = 0) const {
    int n = 0;
    for (const Heard& h : heard) n += h.part == part && (message == 0 || h.message == message);
    return n;
  }
};
