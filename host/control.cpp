#include "host/control.h"

#include <atomic>

#include "host/ioapi.h"

namespace {

std::atomic<uint64_t> transformEpoch{1};

}  // namespace

uint64_t TransformEpoch() { return transformEpoch.load(std::memory_order_acquire); }

void BumpTransformEpoch() { transformEpoch.fetch_add(1, std::memory_order_acq_rel); }

Matrix3 PRSControl::GetLocalTM(TimeValue t, Interval& valid) {
  Point3 p = position.Value(t, valid);
  Quat q = rotation.Value(t, valid);
  Point3 s = scale.Value(t, valid);
  return ComposeMatrix(p, q, s);
}

void PRSControl::SetLocalTM(TimeValue t, const Matrix3& local) {
  Point3 p, s;
  Quat q;
  DecomposeMatrix(local, p, q, s);
  position.SetKey(t, p);
  rotation.SetKey(t, q);
  scale.SetKey(t, s);
  Changed();
}

void PRSControl::SetPositionKey(TimeValue t, const Point3& p) {
  position.SetKey(t, p);
  Changed();
}

void PRSControl::SetRotationKey(TimeValue t, const Quat& q) {
  rotation.SetKey(t, q);
  Changed();
}

void PRSControl::SetScaleKey(TimeValue t, const Point3& s) {
  scale.SetKey(t, s);
  Changed();
}

void PRSControl::Changed() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }

namespace {

constexpr USHORT kPositionKeysChunk = 0x0200;
constexpr USHORT kRotationKeysChunk = 0x0210;
constexpr USHORT kScaleKeysChunk = 0x0220;

// A key is its time and its value's floats.
constexpr size_t Floats(const Point3*) { return 3; }
constexpr size_t Floats(const Quat*) { return 4; }
void ToFloats(const Point3& p, float* f) {
  f[0] = p.x;
  f[1] = p.y;
  f[2] = p.z;
}
void ToFloats(const Quat& q, float* f) {
  f[0] = q.x;
  f[1] = q.y;
  f[2] = q.z;
  f[3] = q.w;
}
void FromFloats(const float* f, Point3& p) { p = Point3(f[0], f[1], f[2]); }
void FromFloats(const float* f, Quat& q) { q = Quat(f[0], f[1], f[2], f[3]); }

template <class T, class I, class S>
bool SaveKeys(ISave* isave, USHORT id, const KeyTrack<T, I, S>& track) {
  constexpr size_t n = Floats(static_cast<const T*>(nullptr));
  if (isave->BeginChunk(id) != IO_OK) return false;
  bool ok = WriteValue(isave, static_cast<uint32_t>(track.Keys().size())) == IO_OK;
  for (const Key<T>& k : track.Keys()) {
    float f[n];
    ToFloats(k.value, f);
    ok = ok && WriteValue(isave, static_cast<int32_t>(k.time)) == IO_OK &&
         isave->Write(f, sizeof f, nullptr) == IO_OK;
  }
  return isave->EndChunk() == IO_OK && ok;
}

template <class T, class I, class S>
bool LoadKeys(ILoad* iload, KeyTrack<T, I, S>& track, const char* what) {
  constexpr size_t n = Floats(static_cast<const T*>(nullptr));
  uint32_t count = 0;
  if (!ReadCount(iload, count, sizeof(int32_t) + n * sizeof(float), what)) return false;
  track.Clear();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t time = 0;
    float f[n];
    if (!ReadValue(iload, time) || !ReadValue(iload, f)) return false;  // counted above
    // Rising times keep the track sorted, and each key goes on its end at once.
    if (i > 0 && time <= track.Keys().back().time) {
      iload->SetError(std::string(what) + " key " + std::to_string(i) + " does not come after " +
                      "the key before it");
      return false;
    }
    T v;
    FromFloats(f, v);
    track.SetKey(time, v);
  }
  return true;
}

}  // namespace

IOResult PRSControl::Save(ISave* isave) {
  const bool ok = SaveKeys(isave, kPositionKeysChunk, position) &&
                  SaveKeys(isave, kRotationKeysChunk, rotation) &&
                  SaveKeys(isave, kScaleKeysChunk, scale);
  return ok ? IO_OK : IO_ERROR;
}

IOResult PRSControl::Load(ILoad* iload) {
  IOResult r;
  while ((r = iload->OpenChunk()) == IO_OK) {
    bool ok = true;
    switch (iload->CurChunkID()) {
      case kPositionKeysChunk:
        ok = LoadKeys(iload, position, "position");
        break;
      case kRotationKeysChunk:
        ok = LoadKeys(iload, rotation, "rotation");
        break;
      case kScaleKeysChunk:
        ok = LoadKeys(iload, scale, "scale");
        break;
      default:
        break;
    }
    if (!ok) return IO_ERROR;
    iload->CloseChunk();
  }
  return r == IO_ERROR ? IO_ERROR : IO_OK;
}
