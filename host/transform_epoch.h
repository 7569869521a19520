// The transform epoch: a count of changes to anything that places a node in the world. Caches of
// world transforms are good only while it stays where it was when they were filled.
#pragma once

#include <cstdint>

// Never 0, so 0 can mark an empty cache entry. Safe to read from any thread.
uint64_t TransformEpoch();
// Called by every change that can move a node: a key set, cleared or replaced on any key track,
// a controller replaced or changed, a node attached, detached or deleted.
void BumpTransformEpoch();
