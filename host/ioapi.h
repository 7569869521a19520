// ISave and ILoad: the chunk writer and reader through which every instance puts its own data
// into a scene file and reads it back.
//
// A chunk is a 16-bit id, then a 32-bit length that counts the 6-byte header and the data, both
// little-endian; bit 31 of the length is set when the data is a sequence of chunks. A chunk holds
// either bytes or chunks, never both. Fields are written as they lie in memory, and this host
// builds only for little-endian machines, so a file reads the same everywhere it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/ref.h"

class INode;
using USHORT = uint16_t;

inline constexpr size_t kChunkHeaderSize = 6;
inline constexpr ULONG kChunkHoldsChunks = 0x80000000u;
inline constexpr ULONG kMaxChunkLength = 0x7FFFFFFFu;
// Deeper nesting than any class writes is damage; the cap also bounds the reader's work.
inline constexpr size_t kMaxChunkDepth = 32;

// One chunk's header as found in a buffer: offsets count from the start of the buffer.
struct ChunkHeader {
  USHORT id = 0;
  bool holdsChunks = false;
  size_t begin = 0;      // the header's first byte
  size_t dataBegin = 0;  // begin + 6
  size_t end = 0;        // one past the chunk's last byte
};

// Reads the header at pos of a container whose data ends at end. Answers false, with fault
// worded for a message ("chunk length 4 is below 6"), when the header or the length does not fit.
bool ReadChunkHeader(const uint8_t* data, size_t pos, size_t end, ChunkHeader& header,
                     std::string& fault);

class ISave {
 public:
  ISave() = default;
  ISave(const ISave&) = delete;
  ISave& operator=(const ISave&) = delete;

  // Opens chunk id inside the open chunk. Refused (IO_ERROR) inside a chunk that already holds
  // bytes, or deeper than kMaxChunkDepth.
  IOResult BeginChunk(USHORT id);
  // Closes the open chunk. Refused when none is open.
  IOResult EndChunk();
  // Appends nbytes of buf to the open chunk; *nwrit (when given) answers the bytes taken, 0 on
  // a refusal: no chunk open, a chunk that holds chunks, or a chunk grown past kMaxChunkLength.
  IOResult Write(const void* buf, ULONG nbytes, ULONG* nwrit);
  // The index under which target is saved in this file, -1 when it is not saved. Instances
  // that name other instances in their own data (a node its parent) save this index.
  int InstanceIndex(ReferenceTarget* target) const;

  // The scene saver's side.
  // Opens a chunk marked as holding chunks even when none go into it.
  IOResult BeginContainer(USHORT id);
  const std::vector<uint8_t>& Bytes() const { return bytes; }
  // The bytes, handed over whole; the saver is done with them.
  std::vector<uint8_t> TakeBytes() { return std::move(bytes); }
  size_t Depth() const { return open.size(); }
  // EndChunk will not close chunks at or below depth: an instance cannot close the chunks the
  // saver wrapped around its data.
  void SetFloor(size_t depth) { floor = depth; }
  // The first refusal since the last ClearFault, "" when there was none.
  const std::string& Fault() const { return fault; }
  void ClearFault() { fault.clear(); }
  void SetInstanceIndices(const std::unordered_map<ReferenceTarget*, int>* indices) {
    instanceIndices = indices;
  }

 private:
  struct Open {
    size_t begin;
    USHORT id;
    bool hasBytes;
    bool hasChunks;
  };
  IOResult Refuse(std::string why);

  std::vector<uint8_t> bytes;
  std::vector<Open> open;
  size_t floor = 0;
  std::string fault;
  const std::unordered_map<ReferenceTarget*, int>* instanceIndices = nullptr;
};

class ILoad {
 public:
  // A reader over the chunks that fill data[begin, end); data must outlive it. Offsets in
  // faults count from data[0], so a reader over part of a file speaks in file offsets.
  ILoad(const uint8_t* data, size_t begin, size_t end);
  ILoad(const ILoad&) = delete;
  ILoad& operator=(const ILoad&) = delete;

  // Opens the next chunk inside the open chunk (or at the top): IO_OK, IO_END when none is left
  // (a chunk of bytes holds none), IO_ERROR on a damaged header, which stays in the way.
  IOResult OpenChunk();
  // The open chunk's id, 0 when none is open.
  USHORT CurChunkID() const;
  // The open chunk's data bytes, and of those the bytes not yet read; 0 when none is open.
  ULONG CurChunkLength() const;
  ULONG CurChunkBytesLeft() const;
  // Reads up to nbytes of the open chunk's bytes into buf; *nread (when given) answers how many
  // came. Never reads past the open chunk: a short read answers IO_ERROR with the bytes there
  // were, the rest of buf left as it was. IO_ERROR with nothing read when no chunk is open or
  // the open chunk holds chunks.
  IOResult Read(void* buf, ULONG nbytes, ULONG* nread);
  // Closes the open chunk, whatever was read of it: the next OpenChunk finds the chunk after it,
  // so chunks a reader does not know are passed over by opening and closing them.
  IOResult CloseChunk();

  // The scene loader's context: every instance of the file is made before any Load runs.
  // Instance(i) is none for an index out of range; RootNode is the loading scene's root.
  ReferenceTarget* Instance(int index) const;
  int NumInstances() const { return static_cast<int>(instances ? instances->size() : 0); }
  INode* RootNode() const { return root; }
  void SetContext(const std::vector<ReferenceTarget*>* all, INode* rootNode) {
    instances = all;
    root = rootNode;
  }

  // Says why a Load is about to answer IO_ERROR; the loader puts it in its message, at the
  // offset of the last read (or of the open chunk, before any read). The first one stays.
  void SetError(std::string why);
  const std::string& Fault() const { return fault; }
  size_t FaultOffset() const { return faultOffset; }

 private:
  struct Open {
    ChunkHeader header;
    size_t readPos;   // next byte to read, for a chunk of bytes
    size_t childPos;  // next chunk to open, for a chunk of chunks
  };

  const uint8_t* data;
  size_t end;
  size_t topPos;
  size_t lastRead;
  std::vector<Open> open;
  const std::vector<ReferenceTarget*>* instances = nullptr;
  INode* root = nullptr;
  std::string fault;
  size_t faultOffset = 0;
};

// A chunk of nbytes of buf: BeginChunk(id), Write, EndChunk.
IOResult WriteChunk(ISave* isave, USHORT id, const void* buf, ULONG nbytes);

// Plain values in and out of the open chunk, for the host's own classes.
template <class T>
IOResult WriteValue(ISave* isave, const T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  ULONG n = 0;
  return isave->Write(&v, sizeof(T), &n);
}

// True when all of v came; a short read leaves v as it was.
template <class T>
bool ReadValue(ILoad* iload, T& v) {
  static_assert(std::is_trivially_copyable_v<T>);
  unsigned char buf[sizeof(T)];
  ULONG n = 0;
  if (iload->Read(buf, sizeof(T), &n) != IO_OK) return false;
  std::memcpy(&v, buf, sizeof(T));
  return true;
}

// Reads a 32-bit record count and checks that count records of recordSize bytes fit in what is
// left of the open chunk, so nothing is allocated for records that are not there. On a fault
// it tells iload why ("vertex count 99 needs 1188 bytes, 12 are left") and answers false.
bool ReadCount(ILoad* iload, uint32_t& count, size_t recordSize, const char* what);

// Reads n floats into f and checks that each is finite: a file is damage that would put NaN or
// an infinity into transforms, keys or points. On a fault it tells iload why ("what 3 is not a
// finite number") and answers false.
bool ReadFiniteFloats(ILoad* iload, float* f, size_t n, const std::string& what);
