// Scene files: a whole scene, its nodes and everything they refer to, as chunks (host/ioapi.h).
//
// Layout, at the top level in this order (other top-level chunks after the header are passed
// over):
//   0x0001 header, bytes: the 12 characters "Sarkel scene", then the format version (u32, 1).
//   0x0010 class directory, chunks: one 0x0011 per class used, bytes: super class id (u32),
//          the class id's two words (u32, u32), the class name (the rest, for messages).
//   0x0020 instances, chunks: one 0x0021 per instance, numbered from 0 in this order, holding
//          0x0022 (bytes: the class's index in the directory, u32) and 0x0023 (chunks: what the
//          instance's Save wrote).
//   0x0030 references, chunks: one 0x0031 per instance that refers to others, bytes: the
//          instance's index (u32), a pair count (u32), then the pairs of reference number and
//          target instance index (u32, u32).
// The scene's nodes come first, parents before children, then whatever they refer to in the
// order it is reached. The root is not saved: a node whose parent is the root names none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/scene.h"

// The loader's bounds, which the writer keeps too. Files are read whole, so a scene larger than
// this is not one this host wrote; an instance takes far more memory than its few bytes in the
// file, and deleting a scene costs more than linear time in its nodes, so their number is capped
// apart from the file's size. Nodes lie at most kMaxNodeDepth deep (host/inode.h).
inline constexpr uint64_t kMaxSceneFileBytes = uint64_t{1} << 30;
inline constexpr size_t kMaxSceneFileInstances = size_t{1} << 18;

// Writes scene to path as host/atomic_file.h writes files, so path holds either the old file or
// the whole new one. False, with error naming path and the cause (the system's reason where it
// gave one), when anything fails; path is then as it was and no temporary is left. Every
// class saved must have a registered descriptor, and the scene must keep the bounds above, so
// that the file can be read back.
bool SaveScene(const Scene& scene, const std::string& path, std::string& error);
// The same file into bytes; error then names no file.
bool SaveSceneToBytes(const Scene& scene, std::vector<uint8_t>& bytes, std::string& error);

// Reads the scene file at path into a new scene. A damaged file (cut short, a length past its
// container or below 6, a count larger than the bytes left, an unknown class, a reference that
// names no slot or no instance, an instance whose Load fails) is refused whole: none is
// answered, error reads "PATH: byte OFFSET: fault", and every instance made is deleted again.
// Files over 1 GiB or of more than 2^18 instances are refused too. The header chunk is checked
// from the file's first 22 bytes before the rest is read, so a large file that is no scene is
// refused at once.
std::unique_ptr<Scene> LoadScene(const std::string& path, std::string& error);
// Whether path is a regular file that begins with a scene file's header (its first 22 bytes
// are all that is read).
bool IsSceneFile(const std::string& path);
// The same from size bytes at data; name stands for the file in error.
std::unique_ptr<Scene> LoadSceneFromBytes(const uint8_t* data, size_t size, const std::string& name,
                                          std::string& error);
