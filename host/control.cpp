/*
 * Holds the transform controller's work: composing a local matrix from position, rotation and
 * scale tracks, keying those tracks, and saving and loading them. The setters change tracks first
 * and then notify dependents once through Changed. Save writes a chunk of keys per track, then the
 * interpolation chunks that are needed. Load fills the keys as their chunks arrive but holds the
 * interpolation back until all chunks are read. The Hermite evaluation and a process-wide
 * transform counter also live here.
 */
#include "host/control.h"

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "host/ioapi.h"

namespace {

// Starts at 1 and only counts up, so a remembered 0 never equals the current epoch.
std::atomic<uint64_t> transformEpoch{1};

}  // namespace

uint64_t TransformEpoch() { return transformEpoch.load(std::memory_order_acquire); }

// Bump after the change is written: a thread that reads the new number through TransformEpoch then
// also sees what was written before the bump.
void BumpTransformEpoch() { transformEpoch.fetch_add(1, std::memory_order_acq_rel); }

namespace {

// The four Hermite basis weights at u: of p0, of m0, of p1, of m1.
void HermiteBasis(float u, float h[4]) {
  // At u = 0 the weights are 1, 0, 0, 0 and at u = 1 they are 0, 0, 1, 0, so the curve meets both
  // keys exactly. At u = 0.5 they are 0.5, 0.125, 0.5, -0.125.
  const float u2 = u * u, u3 = u2 * u;
  h[0] = 2 * u3 - 3 * u2 + 1;
  h[1] = u3 - 2 * u2 + u;
  h[2] = -2 * u3 + 3 * u2;
  h[3] = u3 - u2;
}

}  // namespace

// Tangents are per second while u runs from 0 to 1, so seconds, the length of the span, scales
// them. From 0 to 10 over 2 seconds with m0 = 4, m1 = 0 and u = 0.5: 5 + 4 * 0.125 * 2 = 6.
Point3 KeyHermite(const Point3& p0, const Point3& m0, const Point3& p1, const Point3& m1, float u,
                  float seconds) {
  float h[4];
  HermiteBasis(u, h);
  return p0 * h[0] + m0 * (h[1] * seconds) + p1 * h[2] + m1 * (h[3] * seconds);
}

Quat KeyHermite(const Quat& p0, const Quat& m0, const Quat& p1, const Quat& m1, float u,
                float seconds) {
  float h[4];
  HermiteBasis(u, h);
  const float a = h[0], b = h[1] * seconds, c = h[2], d = h[3] * seconds;
  Quat q(a * p0.x + b * m0.x + c * p1.x + d * m1.x, a * p0.y + b * m0.y + c * p1.y + d * m1.y,
         a * p0.z + b * m0.z + c * p1.z + d * m1.z, a * p0.w + b * m0.w + c * p1.w + d * m1.w);
  // Blending the four components separately does not keep unit length, which a rotation needs.
  q.Normalize();
  return q;
}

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
  // All three tracks get a key at t, even if the matrix differs from the old one in position
  // alone.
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

// Replaces keys and interpolation together, with a single notification once all three are in
// place.
void PRSControl::SetTracks(const PositionTrack& p, const RotationTrack& r, const ScaleTrack& s) {
  position = p;
  rotation = r;
  scale = s;
  Changed();
}

void PRSControl::Changed() { NotifyDependents(FOREVER, PART_ALL, REFMSG_CHANGE); }

namespace {

// These ids and the record layouts below are the file format; altering one makes saved controllers
// unreadable.
constexpr USHORT kPositionKeysChunk = 0x0200;
constexpr USHORT kRotationKeysChunk = 0x0210;
constexpr USHORT kScaleKeysChunk = 0x0220;
// How each track moves between keys, when not the default: the interpolation (u8), then for
// kHermite a tangent count (u32) and each key's incoming and outgoing tangent. Readers that do
// not know it pass it over and play the keys smoothly.
constexpr USHORT kPositionInterpChunk = 0x0201;
constexpr USHORT kRotationInterpChunk = 0x0211;
constexpr USHORT kScaleInterpChunk = 0x0221;

// A key is its time and its value's floats.
constexpr size_t Floats(const Point3*) { return 3; }
// The pointer is never followed; its type alone picks the overload, giving the templates a
// compile-time float count.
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
  // The chunk is a 32-bit count followed by the keys. A position key takes 4 + 12 = 16 bytes and a
  // rotation key 4 + 16 = 20.
  bool ok = WriteValue(isave, static_cast<uint32_t>(track.Keys().size())) == IO_OK;
  for (const Key<T>& k : track.Keys()) {
    float f[n];
    ToFloats(k.value, f);
    ok = ok && WriteValue(isave, static_cast<int32_t>(k.time)) == IO_OK &&
         isave->Write(f, sizeof f, nullptr) == IO_OK;
  }
  // EndChunk comes first in the condition so that the chunk is closed even after a failed write.
  return isave->EndChunk() == IO_OK && ok;
}

template <class T, class I, class S>
bool LoadKeys(ILoad* iload, KeyTrack<T, I, S>& track, const char* what) {
  constexpr size_t n = Floats(static_cast<const T*>(nullptr));
  uint32_t count = 0;
  if (!ReadCount(iload, count, sizeof(int32_t) + n * sizeof(float), what)) return false;
  // Old keys go before the new ones are read, so a failure further on leaves the track with just
  // the keys read so far.
  track.Clear();
  for (uint32_t i = 0; i < count; ++i) {
    int32_t time = 0;
    float f[n];
    if (!ReadValue(iload, time)) return false;  // counted above
    if (!ReadFiniteFloats(iload, f, n, std::string(what) + " key " + std::to_string(i))) {
      return false;
    }
    // Rising times keep the track sorted, and each key goes on its end at once.
    if (i > 0 && time <= track.Keys().back().time) {
      // Equal times are refused as well: 0, 160, 160 fails at key 2.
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

template <class T, class I, class S>
bool SaveInterp(ISave* isave, USHORT id, const KeyTrack<T, I, S>& track) {
  // Smooth is the default, so it is recorded by the absence of a chunk.
  if (track.Interpolation() == KeyInterp::kSmooth) return true;
  constexpr size_t n = Floats(static_cast<const T*>(nullptr));
  if (isave->BeginChunk(id) != IO_OK) return false;
  bool ok = WriteValue(isave, static_cast<uint8_t>(track.Interpolation())) == IO_OK;
  if (track.Interpolation() == KeyInterp::kHermite) {
    // One count covers both lists, which must be equally long.
    ok = ok && WriteValue(isave, static_cast<uint32_t>(track.InTangents().size())) == IO_OK;
    for (size_t k = 0; k < track.InTangents().size(); ++k) {
      float f[2 * n];
      ToFloats(track.InTangents()[k], f);
      ToFloats(track.OutTangents()[k], f + n);
      ok = ok && isave->Write(f, sizeof f, nullptr) == IO_OK;
    }
  }
  return isave->EndChunk() == IO_OK && ok;
}

// What an interpolation chunk said, applied once the keys are in, whichever came first.
template <class T>
struct LoadedInterp {
  // Tells a missing chunk from one that was read.
  bool present = false;
  uint8_t mode = 0;
  std::vector<T> in, out;
};

template <class T>
bool LoadInterp(ILoad* iload, LoadedInterp<T>& got, const char* what) {
  constexpr size_t n = Floats(static_cast<const T*>(nullptr));
  got.present = true;
  // The range is checked on the raw byte, before ApplyInterp casts it to KeyInterp.
  if (!ReadValue(iload, got.mode) || got.mode > static_cast<uint8_t>(KeyInterp::kHermite)) {
    iload->SetError(std::string(what) + " interpolation is cut short or unknown");
    return false;
  }
  if (got.mode != static_cast<uint8_t>(KeyInterp::kHermite)) return true;
  uint32_t count = 0;
  // A tangent pair takes 24 bytes for position or scale and 32 for rotation.
  if (!ReadCount(iload, count, 2 * n * sizeof(float), (std::string(what) + " tangent").c_str())) {
    return false;
  }
  for (uint32_t k = 0; k < count; ++k) {
    float f[2 * n];
    if (!ReadValue(iload, f)) return false;
    for (float v : f) {
      if (!std::isfinite(v)) {
        iload->SetError(std::string(what) + " tangent " + std::to_string(k) + " is not finite");
        return false;
      }
    }
    T a, b;
    FromFloats(f, a);
    FromFloats(f + n, b);
    // Both lists grow together, so they stay the same length.
    got.in.push_back(a);
    got.out.push_back(b);
  }
  return true;
}

template <class T, class I, class S>
bool ApplyInterp(ILoad* iload, LoadedInterp<T>& got, KeyTrack<T, I, S>& track, const char* what) {
  if (!got.present) return true;
  if (got.mode != static_cast<uint8_t>(KeyInterp::kHermite)) {
    track.SetInterpolation(static_cast<KeyInterp>(got.mode));
    return true;
  }
  // Taken before the move below, which may empty the list, as the error text needs the number.
  const size_t tangents = got.in.size();
  if (!track.SetHermite(std::move(got.in), std::move(got.out))) {
    iload->SetError(std::string(what) + " track has " + std::to_string(tangents) +
                    " tangent pairs for " + std::to_string(track.Keys().size()) + " keys");
    return false;
  }
  return true;
}

}  // namespace

IOResult PRSControl::Save(ISave* isave) {
  // Stops at the first failure; later tracks are then not written.
  const bool ok = SaveKeys(isave, kPositionKeysChunk, position) &&
                  SaveKeys(isave, kRotationKeysChunk, rotation) &&
                  SaveKeys(isave, kScaleKeysChunk, scale) &&
                  SaveInterp(isave, kPositionInterpChunk, position) &&
                  SaveInterp(isave, kRotationInterpChunk, rotation) &&
                  SaveInterp(isave, kScaleInterpChunk, scale);
  return ok ? IO_OK : IO_ERROR;
}

IOResult PRSControl::Load(ILoad* iload) {
  IOResult r;
  LoadedInterp<Point3> positionInterp, scaleInterp;
  LoadedInterp<Quat> rotationInterp;
  while ((r = iload->OpenChunk()) == IO_OK) {
    bool ok = true;
    switch (iload->CurChunkID()) {
      case kPositionInterpChunk:
        ok = LoadInterp(iload, positionInterp, "position");
        break;
      case kRotationInterpChunk:
        ok = LoadInterp(iload, rotationInterp, "rotation");
        break;
      case kScaleInterpChunk:
        ok = LoadInterp(iload, scaleInterp, "scale");
        break;
      case kPositionKeysChunk:
        ok = LoadKeys(iload, position, "position");
        break;
      case kRotationKeysChunk:
        ok = LoadKeys(iload, rotation, "rotation");
        break;
      case kScaleKeysChunk:
        ok = LoadKeys(iload, scale, "scale");
        break;
      // Unknown chunks are passed over, so extra data does not stop a load.
      default:
        break;
    }
    if (!ok) return IO_ERROR;
    iload->CloseChunk();
  }
  // The loop ends on running out of chunks as well as on an error, and only the latter fails the
  // load.
  if (r == IO_ERROR) return IO_ERROR;
  // Must follow the loop, since the tangent pairs have to match the final number of keys. No
  // change notification is sent from here, unlike in the setters.
  const bool ok = ApplyInterp(iload, positionInterp, position, "position") &&
                  ApplyInterp(iload, rotationInterp, rotation, "rotation") &&
                  ApplyInterp(iload, scaleInterp, scale, "scale");
  return ok ? IO_OK : IO_ERROR;
}
