/*
 * Builds nested chunks in one growing byte buffer and walks such a buffer back, each side keeping
 * a stack of the chunks now open. The writer puts down a header with length zero and fills the
 * length in when the chunk closes, so the bytes are complete only once the stack is empty. The
 * reader checks a header against its container before entering the chunk, and closing it moves the
 * enclosing level's cursor past it. Both sides keep the first fault rather than later ones, since
 * the first is nearest the cause.
 */
#include "host/ioapi.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

// Plug-ins write their fields as they lie in memory; the file format is little-endian.
static_assert(std::endian::native == std::endian::little, "the scene file is little-endian");

namespace {

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%04X", v);
  return buf;
}

}  // namespace

bool ReadChunkHeader(const uint8_t* data, size_t pos, size_t end, ChunkHeader& header,
                     std::string& fault) {
  // pos > end is tested first because end - pos is unsigned and would wrap to a huge size.
  if (pos > end || end - pos < kChunkHeaderSize) {
    fault = "chunk header needs 6 bytes, only " + std::to_string(pos <= end ? end - pos : 0) +
            " remain before its container ends at " + std::to_string(end);
    return false;
  }
  uint16_t id;
  uint32_t word;
  std::memcpy(&id, data + pos, 2);
  std::memcpy(&word, data + pos + 2, 4);
  // With pos 100, word 0x8000000E gives length 14 and holdsChunks true: data begins at 106 and the
  // chunk ends at 114.
  const uint32_t length = word & ~kChunkHoldsChunks;
  // The length counts its own header, so a smaller one would put the chunk's end before its data
  // and could keep a reader from advancing.
  if (length < kChunkHeaderSize) {
    fault = "chunk length " + std::to_string(length) + " is below 6";
    return false;
  }
  if (length > end - pos) {
    fault = "chunk length " + std::to_string(length) + " runs past its container (ends at " +
            std::to_string(end) + ")";
    return false;
  }
  header.id = id;
  header.holdsChunks = (word & kChunkHoldsChunks) != 0;
  header.begin = pos;
  header.dataBegin = pos + kChunkHeaderSize;
  header.end = pos + length;
  return true;
}

// ---- ISave

IOResult ISave::Refuse(std::string why) {
  if (fault.empty()) fault = std::move(why);
  return IO_ERROR;
}

IOResult ISave::BeginChunk(USHORT id) {
  if (open.size() >= kMaxChunkDepth) {
    return Refuse("BeginChunk(" + Hex(id) + ") nests chunks deeper than " +
                  std::to_string(kMaxChunkDepth));
  }
  if (!open.empty()) {
    Open& parent = open.back();
    if (parent.hasBytes) {
      return Refuse("BeginChunk(" + Hex(id) + ") inside chunk " + Hex(parent.id) +
                    ", which holds bytes");
    }
    parent.hasChunks = true;
  }
  // The start is kept as an offset, since a pointer into bytes would dangle once the vector grows.
  open.push_back(Open{bytes.size(), id, false, false});
  const uint8_t header[kChunkHeaderSize] = {
      static_cast<uint8_t>(id & 0xFF), static_cast<uint8_t>(id >> 8), 0, 0, 0, 0};
  bytes.insert(bytes.end(), header, header + kChunkHeaderSize);
  return IO_OK;
}

IOResult ISave::BeginContainer(USHORT id) {
  if (BeginChunk(id) != IO_OK) return IO_ERROR;
  // Set by hand so that an empty container still gets bit 31 from EndChunk, and so that Write
  // refuses bytes in it.
  open.back().hasChunks = true;
  return IO_OK;
}

IOResult ISave::EndChunk() {
  if (open.size() <= floor) return Refuse("EndChunk with no chunk of its own open");
  const Open c = open.back();
  open.pop_back();
  // Write keeps every open chunk within kMaxChunkLength, so the length fits its 31 bits.
  uint32_t word = static_cast<uint32_t>(bytes.size() - c.begin);
  if (c.hasChunks) word |= kChunkHoldsChunks;
  // The length sits two bytes in, after the id; memcpy because that place need not be aligned.
  std::memcpy(bytes.data() + c.begin + 2, &word, 4);
  return IO_OK;
}

IOResult ISave::Write(const void* buf, ULONG nbytes, ULONG* nwrit) {
  if (nwrit != nullptr) *nwrit = 0;
  if (open.empty()) return Refuse("Write with no chunk open");
  Open& c = open.back();
  if (c.hasChunks) return Refuse("Write into chunk " + Hex(c.id) + ", which holds chunks");
  // An empty write leaves hasBytes unset, so the chunk may still take child chunks afterwards.
  if (nbytes == 0) return IO_OK;
  if (buf == nullptr) return Refuse("Write of " + std::to_string(nbytes) + " bytes from nowhere");
  // The outermost open chunk is the largest; it must stay within its length field.
  if (bytes.size() - open.front().begin + nbytes > kMaxChunkLength) {
    return Refuse("chunk " + Hex(open.front().id) + " grows past " +
                  std::to_string(kMaxChunkLength) + " bytes");
  }
  c.hasBytes = true;
  const uint8_t* p = static_cast<const uint8_t*>(buf);
  bytes.insert(bytes.end(), p, p + nbytes);
  if (nwrit != nullptr) *nwrit = nbytes;
  return IO_OK;
}

int ISave::InstanceIndex(ReferenceTarget* target) const {
  if (instanceIndices == nullptr || target == nullptr) return -1;
  auto it = instanceIndices->find(target);
  return it == instanceIndices->end() ? -1 : it->second;
}

// ---- ILoad

ILoad::ILoad(const uint8_t* d, size_t b, size_t e)
    : data(d), end(std::max(b, e)), topPos(b), lastRead(b) {}

IOResult ILoad::OpenChunk() {
  size_t pos = topPos, limit = end;
  if (!open.empty()) {
    const Open& parent = open.back();
    // A chunk of bytes answers IO_END, so its contents are never taken for headers.
    if (!parent.header.holdsChunks) return IO_END;
    pos = parent.childPos;
    limit = parent.header.end;
  }
  // Only an exact hit is the end; one to five stray bytes go on to ReadChunkHeader and become a
  // fault.
  if (pos == limit) return IO_END;
  ChunkHeader h;
  std::string why;
  if (open.size() >= kMaxChunkDepth) {
    why = "chunks nested deeper than " + std::to_string(kMaxChunkDepth);
  } else if (ReadChunkHeader(data, pos, limit, h, why)) {
    open.push_back(Open{h, h.dataBegin, h.dataBegin});
    lastRead = h.begin;
    return IO_OK;
  }
  // No cursor has moved, so another call meets the same bad header again.
  if (fault.empty()) {
    fault = why;
    faultOffset = pos;
  }
  return IO_ERROR;
}

USHORT ILoad::CurChunkID() const { return open.empty() ? 0 : open.back().header.id; }

ULONG ILoad::CurChunkLength() const {
  if (open.empty()) return 0;
  const ChunkHeader& h = open.back().header;
  return static_cast<ULONG>(h.end - h.dataBegin);
}

ULONG ILoad::CurChunkBytesLeft() const {
  if (open.empty() || open.back().header.holdsChunks) return 0;
  return static_cast<ULONG>(open.back().header.end - open.back().readPos);
}

IOResult ILoad::Read(void* buf, ULONG nbytes, ULONG* nread) {
  if (nread != nullptr) *nread = 0;
  if (open.empty() || open.back().header.holdsChunks) return IO_ERROR;
  Open& c = open.back();
  // Noted before the cursor moves, so a later SetError points at the start of the value just read.
  lastRead = c.readPos;
  // Asked for 12 bytes with 5 left, this copies 5, reports 5 in nread and answers IO_ERROR.
  const size_t n = std::min<size_t>(nbytes, c.header.end - c.readPos);
  if (n > 0) {
    if (buf == nullptr) return IO_ERROR;
    std::memcpy(buf, data + c.readPos, n);
    c.readPos += n;
  }
  if (nread != nullptr) *nread = static_cast<ULONG>(n);
  return n == nbytes ? IO_OK : IO_ERROR;
}

IOResult ILoad::CloseChunk() {
  if (open.empty()) return IO_ERROR;
  // Taken from the header and not from readPos, so unread data is skipped as well.
  const size_t after = open.back().header.end;
  open.pop_back();
  if (open.empty())
    topPos = after;
  else
    open.back().childPos = after;
  return IO_OK;
}

ReferenceTarget* ILoad::Instance(int index) const {
  if (instances == nullptr || index < 0 || index >= NumInstances()) return nullptr;
  return (*instances)[static_cast<size_t>(index)];
}

void ILoad::SetError(std::string why) {
  if (!fault.empty()) return;
  fault = std::move(why);
  faultOffset = lastRead;
}

IOResult WriteChunk(ISave* isave, USHORT id, const void* buf, ULONG nbytes) {
  // After a refused BeginChunk nothing new is open, and an EndChunk here would close the caller's
  // chunk.
  if (isave->BeginChunk(id) != IO_OK) return IO_ERROR;
  const bool wrote = isave->Write(buf, nbytes, nullptr) == IO_OK;
  // Closed even after a refused write, so the chunks around it stay balanced.
  return isave->EndChunk() == IO_OK && wrote ? IO_OK : IO_ERROR;
}

bool ReadCount(ILoad* iload, uint32_t& count, size_t recordSize, const char* what) {
  if (!ReadValue(iload, count)) {
    iload->SetError(std::string(what) + " count is cut short");
    return false;
  }
  // Multiplied in 64 bits: 357913942 records of 12 bytes need 4294967304, which 32 bits would wrap
  // to 8 and let through.
  const uint64_t need = static_cast<uint64_t>(count) * recordSize;
  const ULONG left = iload->CurChunkBytesLeft();
  if (need > left) {
    iload->SetError(std::string(what) + " count " + std::to_string(count) + " needs " +
                    std::to_string(need) + " bytes, " + std::to_string(left) + " are left");
    return false;
  }
  return true;
}

bool ReadFiniteFloats(ILoad* iload, float* f, size_t n, const std::string& what) {
  ULONG got = 0;
  const ULONG bytes = static_cast<ULONG>(n * sizeof(float));
  if (iload->Read(f, bytes, &got) != IO_OK || got != bytes) {
    iload->SetError(what + " is cut short");
    return false;
  }
  // The floats are already in f when this check fails, so a caller must not use them after false.
  for (size_t i = 0; i < n; ++i) {
    if (!std::isfinite(f[i])) {
      iload->SetError(what + " is not a finite number");
      return false;
    }
  }
  return true;
}
