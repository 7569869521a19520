// The modifier's scene chunk: id 1004, holding the bone array (rest pose and curve of every bone)
// and the assignment table with bones as array positions. Little-endian, no gaps:
//   int32 N, then N bone records of 77 bytes (restStart, restEnd, restAxis as 3 floats each,
//   restLength float, valid uint8, curve type int32, curve points x0 y0 .. x3 y3 as floats),
//   int32 M, then M entries of 16 bytes (boneIndex0, boneIndex1 int32; weight0, weight1 float).
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint16_t kBonesChunkID = 1004;
inline constexpr size_t kStoredBoneSize = 77;
inline constexpr size_t kStoredEntrySize = 16;
