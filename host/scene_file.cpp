/*
 * Turns a scene into one sequence of nested chunks and rebuilds a scene from it. Saving numbers
 * the nodes and whatever they reach through references, then writes a header, a class directory,
 * the instances and the reference lists, tied together by those numbers. Loading first checks the
 * container structure, then creates the instances, runs their Loads and makes the listed
 * references last, so a Load runs before the references in the lists are made. Limits on size,
 * depth and count hold in both directions. A failure gives an error text and no result.
 */
#include "host/scene_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "host/atomic_file.h"
#include "host/classdesc.h"
#include "host/ioapi.h"

namespace {

// Class chunks lie in the class directory, each instance chunk holds one class chunk and one data
// chunk, and reference lists lie in the references chunk. The parser passes over ids it does not
// know at these levels.
constexpr USHORT kHeaderChunk = 0x0001;
constexpr USHORT kClassDirectoryChunk = 0x0010;
constexpr USHORT kClassChunk = 0x0011;
constexpr USHORT kInstancesChunk = 0x0020;
constexpr USHORT kInstanceChunk = 0x0021;
constexpr USHORT kInstanceClassChunk = 0x0022;
constexpr USHORT kInstanceDataChunk = 0x0023;
constexpr USHORT kReferencesChunk = 0x0030;
constexpr USHORT kReferenceListChunk = 0x0031;

// Twelve characters with no terminating zero, so it is written and compared by sizeof, not as a C
// string.
constexpr char kMagic[12] = {'S', 'a', 'r', 'k', 'e', 'l', ' ', 's', 'c', 'e', 'n', 'e'};
// CheckLead accepts exactly this value, so raising it makes files written with the old one
// unreadable.
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kHeaderBytes = sizeof kMagic + sizeof(uint32_t);
// The header chunk: its own header, then the magic text and the version.
constexpr size_t kLeadBytes = kChunkHeaderSize + kHeaderBytes;
// The super class id and the two parts of the class id, 4 bytes each.
constexpr size_t kClassIdBytes = 3 * sizeof(uint32_t);
// Longer names are cut, both when written and when read. That loses nothing needed for loading,
// since classes are looked up by their ids and the name serves messages.
constexpr size_t kMaxClassName = 255;
constexpr uint64_t kMaxFileBytes = kMaxSceneFileBytes;
constexpr size_t kMaxInstances = kMaxSceneFileInstances;

std::string Hex8(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

std::string ClassLabel(const std::string& name, SClass_ID super, Class_ID id) {
  return "class '" + name + "' (" + Hex8(id.PartA()) + ", " + Hex8(id.PartB()) + "), super class " +
         Hex8(super);
}

std::string ClassLabel(ReferenceTarget* t) {
  CStr name;
  t->GetClassName(name);
  return ClassLabel(name.str(), t->SuperClassID(), t->ClassID());
}

// An instance in a message: "instance 3 ('Node')".
std::string InstanceLabel(size_t i, ReferenceTarget* t) {
  CStr name;
  t->GetClassName(name);
  return "instance " + std::to_string(i) + " ('" + name.str() + "')";
}

// ---- Saving

bool Save(const Scene& scene, std::vector<uint8_t>& out, std::string& error) {
  // Number the instances: the scene's nodes, then everything reached through references.
  std::vector<ReferenceTarget*> order;
  // An instance's number is its position in order. It is not stored in the file: instance chunks
  // are written in this order and the loader gets the same numbers by counting them.
  std::unordered_map<ReferenceTarget*, int> index;
  auto add = [&](ReferenceTarget* t) {
    // emplace does nothing for an instance already present, so one reached twice keeps its first
    // number and enters order once.
    if (index.emplace(t, static_cast<int>(order.size())).second) order.push_back(t);
  };
  // What the loader would refuse is never written: a deeper tree, more instances, more bytes.
  std::unordered_map<const INode*, int> depth;
  for (INode* n : scene.Nodes()) {
    const INode* p = n->GetParentNode();
    // Nodes lists parents before children, so the parent's depth is already in the map. A child of
    // the root has depth 1, its own child depth 2.
    const int d = p == nullptr || p->IsRootNode() ? 1 : depth[p] + 1;
    if (d > kMaxNodeDepth) {
      error = "node \"" + std::string(n->GetName()) + "\" lies " + std::to_string(d) +
              " levels deep, deeper than the " + std::to_string(kMaxNodeDepth) +
              " a scene file holds";
      return false;
    }
    depth[n] = d;
    add(n);
  }
  // order grows while it is walked, so references of newly found instances are followed too. It is
  // walked by index because push_back may move the storage. Cycles end because a numbered target
  // is not added again.
  for (size_t i = 0; i < order.size(); ++i) {
    const int numRefs = order[i]->NumRefs();
    for (int r = 0; r < numRefs; ++r) {
      ReferenceTarget* target = order[i]->GetReference(r);
      // Every node of the scene is numbered already; one of another scene (or the root) stays
      // out, and so does the reference to it.
      if (target == nullptr || index.count(target) || dynamic_cast<INode*>(target)) continue;
      add(target);
    }
  }

  if (order.size() > kMaxInstances) {
    error = std::to_string(order.size()) + " instances, more than the " +
            std::to_string(kMaxInstances) + " a scene file holds";
    return false;
  }

  std::vector<ClassDesc*> classes;
  std::vector<uint32_t> classOf(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    ClassDesc* d = FindClassDesc(order[i]->SuperClassID(), order[i]->ClassID());
    if (d == nullptr) {
      error = "instance " + std::to_string(i) + ", " + ClassLabel(order[i]) +
              ", has no registered class descriptor, so the file could not be read back";
      return false;
    }
    auto at = std::find(classes.begin(), classes.end(), d);
    // For a class seen the first time, at is the end, and its distance from the start is the
    // position push_back is about to give it: with two classes listed, the new one gets 2.
    classOf[i] = static_cast<uint32_t>(at - classes.begin());
    if (at == classes.end()) classes.push_back(d);
  }

  ISave s;
  s.SetInstanceIndices(&index);
  s.BeginChunk(kHeaderChunk);
  s.Write(kMagic, sizeof kMagic, nullptr);
  WriteValue(&s, kFormatVersion);
  s.EndChunk();

  s.BeginContainer(kClassDirectoryChunk);
  for (ClassDesc* d : classes) {
    const char* name = d->ClassName() != nullptr ? d->ClassName() : "";
    // Parser::Classes reads these back at offsets 0, 4 and 8 and takes the rest of the chunk as
    // the name, which is why the name is written last and without a terminator.
    const uint32_t ids[3] = {d->SuperClassID(), d->ClassID().PartA(), d->ClassID().PartB()};
    s.BeginChunk(kClassChunk);
    WriteValue(&s, ids);
    s.Write(name, static_cast<ULONG>(std::min(std::strlen(name), kMaxClassName)), nullptr);
    s.EndChunk();
  }
  s.EndChunk();

  s.BeginContainer(kInstancesChunk);
  for (size_t i = 0; i < order.size(); ++i) {
    s.BeginContainer(kInstanceChunk);
    WriteChunk(&s, kInstanceClassChunk, &classOf[i], sizeof classOf[i]);
    s.BeginContainer(kInstanceDataChunk);
    if (!s.Fault().empty()) break;  // the saver's own chunks no longer fit: reported below
    // Taken after the data container is opened, so a Save that closes each chunk it opens comes
    // back to this depth. Any difference afterwards means the following chunks would land in the
    // wrong container.
    const size_t depth = s.Depth();
    s.SetFloor(depth);
    const IOResult r = order[i]->Save(&s);
    s.SetFloor(0);
    // The writer's own fault comes first because it says most about the cause; a bare failure
    // result is reported when nothing more exact is known.
    const std::string fault =
        !s.Fault().empty() ? s.Fault()
        : s.Depth() != depth
            ? "its Save left " + std::to_string(s.Depth() - depth) + " chunk(s) open"
        : r != IO_OK ? "its Save failed"
                     : "";
    if (!fault.empty()) {
      error = "instance " + std::to_string(i) + ", " + ClassLabel(order[i]) + ": " + fault;
      return false;
    }
    s.EndChunk();
    s.EndChunk();
  }
  s.EndChunk();

  s.BeginContainer(kReferencesChunk);
  for (size_t i = 0; i < order.size(); ++i) {
    std::vector<uint32_t> pairs;
    const int numRefs = order[i]->NumRefs();
    for (int r = 0; r < numRefs; ++r) {
      auto it = index.find(order[i]->GetReference(r));
      // Empty slots and references to nodes outside the scene have no number and are left out, so
      // the loader makes no link for them.
      if (it == index.end()) continue;
      pairs.push_back(static_cast<uint32_t>(r));
      pairs.push_back(static_cast<uint32_t>(it->second));
    }
    if (pairs.empty()) continue;
    // A list is the maker, the pair count, then (slot, target) pairs. Instance 5 with slot 0 on
    // instance 7 and slot 2 on instance 9 gives 5, 2, 0, 7, 2, 9, which is 24 bytes.
    s.BeginChunk(kReferenceListChunk);
    WriteValue(&s, static_cast<uint32_t>(i));
    WriteValue(&s, static_cast<uint32_t>(pairs.size() / 2));
    s.Write(pairs.data(), static_cast<ULONG>(pairs.size() * sizeof(uint32_t)), nullptr);
    s.EndChunk();
  }
  s.EndChunk();

  if (!s.Fault().empty()) {
    error = s.Fault();
    return false;
  }
  if (s.Bytes().size() > kMaxFileBytes) {
    error = std::to_string(s.Bytes().size()) + " bytes, more than the " +
            std::to_string(kMaxFileBytes) + " a scene file holds";
    return false;
  }
  // out is assigned here and nowhere else, so a failed save leaves the caller's bytes as they
  // were.
  out = s.TakeBytes();
  return true;
}

// ---- Loading

struct Fault {
  // Counted from the first byte of the file, so that a message can point at the refused place.
  size_t offset = 0;
  std::string what;
};

// One class chunk of the directory. Its position in the vector is the index that instances name.
// desc is found before the entry is stored and is not null in a stored one.
struct ClassEntry {
  size_t offset;
  SClass_ID super;
  Class_ID id;
  std::string name;
  ClassDesc* desc;
};

// One instance chunk whose parts have been checked: classIndex lies within the directory, and data
// gives the range of bytes its Load will read.
struct InstanceEntry {
  size_t offset;
  uint32_t classIndex;
  ChunkHeader data;
};

// One link: slot number of instance maker refers to instance target. The parser checks maker and
// target against the instance count; number waits for Build, as the slot count is known only once
// the maker exists and is loaded.
struct RefEntry {
  size_t offset;
  uint32_t maker;
  uint32_t number;
  uint32_t target;
};

// The header chunk from the file's first bytes: have of them at data (kLeadBytes, or the whole
// file when it is shorter) of a file of fileSize bytes. A file that is no scene is known by
// these alone, before the rest is read.
bool CheckLead(const uint8_t* data, size_t have, uint64_t fileSize, Fault& fault) {
  auto fail = [&](size_t at, std::string what) {
    fault = Fault{at, std::move(what)};
    return false;
  };
  if (fileSize == 0) return fail(0, "the file is empty");
  // The id is stored low byte first, so a scene file starts with the bytes 01 00. A file of one
  // byte goes on to ReadChunkHeader instead.
  if (have >= 2 && (data[0] | data[1] << 8) != kHeaderChunk) {
    return fail(0, "not a scene file: it does not begin with a header chunk");
  }
  // Only the chunk's first 6 bytes are read; its length is checked against the whole file.
  ChunkHeader h;
  std::string why;
  const size_t end = have < kChunkHeaderSize ? have : static_cast<size_t>(fileSize);
  if (!ReadChunkHeader(data, 0, end, h, why)) return fail(0, why);
  // A header chunk with more than the needed 16 bytes is accepted and the extra bytes are not
  // looked at.
  if (h.holdsChunks || h.end - h.dataBegin < kHeaderBytes) {
    return fail(0, "header chunk holds " + std::to_string(h.end - h.dataBegin) + " bytes, " +
                       std::to_string(kHeaderBytes) + " needed");
  }
  // The header fits in the file, so the first kLeadBytes are all here.
  if (std::memcmp(data + h.dataBegin, kMagic, sizeof kMagic) != 0) {
    return fail(h.dataBegin, "not a scene file: the magic text is wrong");
  }
  uint32_t version;
  std::memcpy(&version, data + h.dataBegin + sizeof kMagic, sizeof version);
  if (version != kFormatVersion) {
    return fail(h.dataBegin + sizeof kMagic,
                "format version " + std::to_string(version) +
                    (version > kFormatVersion ? " is newer than this program reads ("
                                              : " is not known (this program reads ") +
                    std::to_string(kFormatVersion) + ")");
  }
  return true;
}

// Checks the whole container structure before any instance is made, so an instance's Load
// only ever runs over chunks that fit.
class Parser {
 public:
  // The bytes are not copied, so they must outlive the parser. The entries hold offsets into them,
  // which Build uses later.
  Parser(const uint8_t* d, size_t n) : data(d), size(n) {}

  bool Parse();

  Fault fault;
  std::vector<ClassEntry> classes;
  std::vector<InstanceEntry> instances;
  std::vector<RefEntry> refs;

 private:
  // The result is false whatever is passed, so callers can record the fault and leave in one
  // return statement.
  bool Fail(size_t at, std::string what) {
    fault = Fault{at, std::move(what)};
    return false;
  }
  // end is the end of the enclosing chunk, or of the file at the top level, so that a chunk
  // reaching past its container is refused. h may be used only after a true result.
  bool Header(size_t pos, size_t end, ChunkHeader& h) {
    std::string why;
    return ReadChunkHeader(data, pos, end, h, why) || Fail(pos, why);
  }
  bool Container(const ChunkHeader& h, const char* what) {
    return h.holdsChunks || Fail(h.begin, std::string(what) + " chunk holds bytes, not chunks");
  }
  // Copied with memcpy because a chunk can start at any offset and the value need not be aligned.
  // The caller must have made sure that 4 bytes are there.
  uint32_t U32(size_t at) const {
    uint32_t v;
    std::memcpy(&v, data + at, sizeof v);
    return v;
  }
  bool Nested(const ChunkHeader& container, size_t depth);
  bool Classes(const ChunkHeader& dir);
  bool Instances(const ChunkHeader& all);
  bool References(const ChunkHeader& all);

  const uint8_t* data;
  size_t size;
};

bool Parser::Parse() {
  if (!CheckLead(data, std::min(size, kLeadBytes), size, fault)) return false;
  ChunkHeader h;
  if (!Header(0, size, h)) return false;

  // The three sections, once each and in this order; other chunks are passed over.
  static const char* const kSections[] = {"class directory", "instances", "references"};
  // The order matters because instances are checked against the classes already read, and
  // references against the instances. next is the section expected now: with next at 1, a class
  // directory (0) is a second one, and a references chunk (2) comes too early.
  int next = 0;
  for (size_t pos = h.end; pos < size;) {
    ChunkHeader c;
    if (!Header(pos, size, c)) return false;
    const int section = c.id == kClassDirectoryChunk ? 0
                        : c.id == kInstancesChunk    ? 1
                        : c.id == kReferencesChunk   ? 2
                                                     : -1;
    if (section >= 0) {
      if (section != next) {
        return Fail(c.begin, std::string(kSections[section]) + " chunk out of place" +
                                 (section < next ? " (a second one)" : ""));
      }
      if (!Container(c, kSections[section])) return false;
      const bool ok = section == 0 ? Classes(c) : section == 1 ? Instances(c) : References(c);
      if (!ok) return false;
      ++next;
    }
    pos = c.end;
  }
  if (next < 3) return Fail(size, std::string("the file ends before its ") + kSections[next]);
  return true;
}

// Walks the chunks below container, going down into those that hold chunks; the content of plain
// byte chunks is left to the instance's Load. The depth limit also bounds this recursion, so a
// deeply nested file cannot exhaust the stack.
bool Parser::Nested(const ChunkHeader& container, size_t depth) {
  if (depth > kMaxChunkDepth) {
    return Fail(container.begin, "chunks nested deeper than " + std::to_string(kMaxChunkDepth));
  }
  for (size_t pos = container.dataBegin; pos < container.end;) {
    ChunkHeader c;
    if (!Header(pos, container.end, c)) return false;
    if (c.holdsChunks && !Nested(c, depth + 1)) return false;
    pos = c.end;
  }
  return true;
}

// Each listed class must be registered, even one that no instance uses: an unknown class refuses
// the file.
bool Parser::Classes(const ChunkHeader& dir) {
  for (size_t pos = dir.dataBegin; pos < dir.end;) {
    ChunkHeader c;
    if (!Header(pos, dir.end, c)) return false;
    // Advanced before the id test, so that continue moves on to the next chunk.
    pos = c.end;
    if (c.id != kClassChunk) continue;
    const size_t n = c.end - c.dataBegin;
    if (c.holdsChunks || n < kClassIdBytes) {
      return Fail(c.begin, "class chunk holds " + std::to_string(n) + " bytes, " +
                               std::to_string(kClassIdBytes) + " needed");
    }
    // The name is what follows the 12 id bytes, cut to the limit: a chunk of 20 data bytes has a
    // name of 8 characters, and one of 12 an empty name.
    ClassEntry e{c.begin, U32(c.dataBegin), Class_ID(U32(c.dataBegin + 4), U32(c.dataBegin + 8)),
                 std::string(reinterpret_cast<const char*>(data) + c.dataBegin + kClassIdBytes,
                             std::min(n - kClassIdBytes, kMaxClassName)),
                 nullptr};
    e.desc = FindClassDesc(e.super, e.id);
    if (e.desc == nullptr) {
      return Fail(c.begin, ClassLabel(e.name, e.super, e.id) + ", is not known");
    }
    classes.push_back(std::move(e));
  }
  return true;
}

bool Parser::Instances(const ChunkHeader& all) {
  for (size_t pos = all.dataBegin; pos < all.end;) {
    ChunkHeader inst;
    if (!Header(pos, all.end, inst)) return false;
    pos = inst.end;
    if (inst.id != kInstanceChunk) continue;
    // Tested before the entry is added, so exactly kMaxInstances are accepted and the next one is
    // refused.
    if (instances.size() == kMaxInstances) {
      return Fail(inst.begin, "more than " + std::to_string(kMaxInstances) + " instances");
    }
    const std::string label = "instance " + std::to_string(instances.size());
    if (!Container(inst, label.c_str())) return false;
    InstanceEntry e{inst.begin, 0, {}};
    // The class and data chunks may come in either order. The flags catch a missing or repeated
    // one, which the entry's default values would not show.
    bool sawClass = false, sawData = false;
    for (size_t p = inst.dataBegin; p < inst.end;) {
      ChunkHeader c;
      if (!Header(p, inst.end, c)) return false;
      p = c.end;
      if (c.id == kInstanceClassChunk) {
        if (sawClass) return Fail(c.begin, label + " has a second class chunk");
        if (c.holdsChunks || c.end - c.dataBegin != sizeof(uint32_t)) {
          return Fail(c.begin, label + " class chunk holds " + std::to_string(c.end - c.dataBegin) +
                                   " bytes, 4 needed");
        }
        e.classIndex = U32(c.dataBegin);
        // Build indexes the class vector with this value without a further test, so it must be
        // refused here.
        if (e.classIndex >= classes.size()) {
          return Fail(c.dataBegin, label + " class " + std::to_string(e.classIndex) +
                                       " is past the " + std::to_string(classes.size()) +
                                       " classes of the directory");
        }
        sawClass = true;
      } else if (c.id == kInstanceDataChunk) {
        if (sawData) return Fail(c.begin, label + " has a second data chunk");
        if (!Container(c, (label + " data").c_str()) || !Nested(c, 1)) return false;
        e.data = c;
        sawData = true;
      }
    }
    if (!sawClass) return Fail(inst.begin, label + " has no class chunk");
    if (!sawData) return Fail(inst.begin, label + " has no data chunk");
    instances.push_back(e);
  }
  return true;
}

// Needs the instances already parsed, since makers and targets are checked against their number.
// Several lists may name the same maker; a slot given twice is found later, in Build.
bool Parser::References(const ChunkHeader& all) {
  const size_t n = instances.size();
  for (size_t pos = all.dataBegin; pos < all.end;) {
    ChunkHeader c;
    if (!Header(pos, all.end, c)) return false;
    pos = c.end;
    if (c.id != kReferenceListChunk) continue;
    const size_t bytes = c.end - c.dataBegin;
    if (c.holdsChunks || bytes < 2 * sizeof(uint32_t)) {
      return Fail(c.begin, "reference list holds " + std::to_string(bytes) + " bytes, 8 needed");
    }
    const uint32_t maker = U32(c.dataBegin);
    const uint32_t count = U32(c.dataBegin + 4);
    if (maker >= n) {
      return Fail(c.dataBegin, "reference list of instance " + std::to_string(maker) +
                                   ", past the " + std::to_string(n) + " instances");
    }
    // Multiplied in 64 bits, because a 32-bit product could wrap: a count of 0x20000000 would need
    // 0x100000000 bytes, which cuts to 0 and would match an empty list.
    const uint64_t need = uint64_t{count} * 8;
    const size_t left = bytes - 8;
    if (need != left) {
      return Fail(c.dataBegin + 4, "reference count " + std::to_string(count) + " needs " +
                                       std::to_string(need) + " bytes, " + std::to_string(left) +
                                       " are there");
    }
    // The length matched the count exactly, so each step has a whole pair of 8 bytes before c.end.
    for (size_t at = c.dataBegin + 8; at < c.end; at += 8) {
      RefEntry e{at, maker, U32(at), U32(at + 4)};
      if (e.target >= n) {
        return Fail(at + 4, "reference " + std::to_string(e.number) + " of instance " +
                                std::to_string(maker) + " names instance " +
                                std::to_string(e.target) + ", past the " + std::to_string(n) +
                                " instances");
      }
      refs.push_back(e);
    }
  }
  return true;
}

// Holds instances made from the file until the load is over: none is deleted for want of a
// holder while references are being made, and a refused file can delete each exactly once (a
// slot empties itself when its instance goes).
class Keeper : public ReferenceMaker {
 public:
  SClass_ID SuperClassID() override { return 0; }
  int NumRefs() override { return static_cast<int>(slots.size()); }
  RefTargetHandle GetReference(int i) override { return slots[static_cast<size_t>(i)]; }
  void SetReference(int i, RefTargetHandle t) override { slots[static_cast<size_t>(i)] = t; }
  // The keeper only holds, so changes in the held instances need no reaction from it.
  RefResult NotifyRefChanged(Interval, RefTargetHandle, PartID&, RefMessage) override {
    return REF_SUCCEED;
  }

  // Sized before the first reference is made, because NumRefs answers from it. A null slot is one
  // not yet filled or one whose instance has gone.
  std::vector<ReferenceTarget*> slots;
};

// Keepers of a few instances each: a maker's links are searched one by one, so one keeper of
// every instance would make letting go quadratic in their number.
class Keepers {
 public:
  explicit Keepers(size_t n) {
    for (size_t i = 0; i < n; i += kPerKeeper) {
      keepers.push_back(std::make_unique<Keeper>());
      // The last keeper takes the remainder: 130 instances give keepers of 64, 64 and 2 slots, and
      // instance 70 sits in keeper 1, slot 6.
      keepers.back()->slots.assign(std::min(kPerKeeper, n - i), nullptr);
    }
  }
  void Hold(size_t i, ReferenceTarget* t) {
    keepers[i / kPerKeeper]->MakeRefByID(FOREVER, static_cast<int>(i % kPerKeeper), t);
  }
  // Still alive and held.
  ReferenceTarget* Held(size_t i) const { return keepers[i / kPerKeeper]->slots[i % kPerKeeper]; }
  void ReleaseAll() {
    for (auto& k : keepers) k->DeleteAllRefsFromMe();
  }

 private:
  static constexpr size_t kPerKeeper = 64;
  std::vector<std::unique_ptr<Keeper>> keepers;
};

// Makes, loads and links the instances; false with fault at the first thing refused.
bool Build(const uint8_t* data, const Parser& parsed, Scene& scene, Keepers& keepers,
           std::vector<ReferenceTarget*>& made, Fault& fault) {
  auto fail = [&](size_t at, std::string what) {
    fault = Fault{at, std::move(what)};
    return false;
  };
  const size_t n = parsed.instances.size();
  // All instances are made before the first Load, so the table handed to each Load is complete
  // whatever the order of the numbers.
  for (size_t i = 0; i < n; ++i) {
    const InstanceEntry& e = parsed.instances[i];
    const ClassEntry& c = parsed.classes[e.classIndex];
    const std::string label =
        "instance " + std::to_string(i) + ", " + ClassLabel(c.name, c.super, c.id);
    Animatable* a = static_cast<Animatable*>(c.desc->Create(TRUE));
    if (a == nullptr) return fail(e.offset, label + ": its class made no instance");
    ReferenceMaker* m = dynamic_cast<ReferenceMaker*>(a);
    ReferenceTarget* t = m != nullptr ? m->AsTarget() : nullptr;
    if (t == nullptr) {
      // Not yet held by a keeper, so the caller's cleanup would miss it and it has to be deleted
      // here.
      a->DeleteThis();
      return fail(e.offset, label + ": its class makes instances nothing can refer to");
    }
    // Held before the class check, so an instance refused from here on is deleted by the caller's
    // cleanup.
    keepers.Hold(i, t);
    made[i] = t;
    if (t->SuperClassID() != c.super || t->ClassID() != c.id) {
      return fail(e.offset, label + ": its class made an instance of " + ClassLabel(t));
    }
  }

  for (size_t i = 0; i < n; ++i) {
    const InstanceEntry& e = parsed.instances[i];
    // Each loader is limited to the content of the instance's own data chunk.
    ILoad iload(data, e.data.dataBegin, e.data.end);
    iload.SetContext(&made, scene.GetRootNode());
    const IOResult r = made[i]->Load(&iload);
    if (r != IO_OK) {
      const ClassEntry& c = parsed.classes[e.classIndex];
      const std::string label =
          "instance " + std::to_string(i) + ", " + ClassLabel(c.name, c.super, c.id);
      // The loader's fault names the exact byte; without one, the start of the data chunk is the
      // best place to report.
      if (!iload.Fault().empty()) return fail(iload.FaultOffset(), label + ": " + iload.Fault());
      return fail(e.data.begin, label + ": its data could not be loaded");
    }
  }
  // A Load deleting instances of the file would leave dangling entries below.
  for (size_t i = 0; i < n; ++i) {
    if (keepers.Held(i) != made[i]) {
      return fail(parsed.instances[i].offset,
                  "instance " + std::to_string(i) + " was deleted while the file was loading");
    }
  }

  // The maker goes in the upper 32 bits and the slot in the lower, so maker 2, slot 3 becomes
  // 0x200000003. Sorting puts equal pairs side by side, which finds duplicates without comparing
  // every list with every other.
  std::vector<std::pair<uint64_t, size_t>> seen;  // (maker, number) and where
  seen.reserve(parsed.refs.size());
  for (const RefEntry& r : parsed.refs)
    seen.emplace_back(uint64_t{r.maker} << 32 | r.number, r.offset);
  std::sort(seen.begin(), seen.end());
  for (size_t k = 1; k < seen.size(); ++k) {
    if (seen[k].first == seen[k - 1].first) {
      // Reports the later of the two places in the file.
      return fail(std::max(seen[k].second, seen[k - 1].second),
                  "reference " + std::to_string(seen[k].first & 0xFFFFFFFFu) + " of instance " +
                      std::to_string(seen[k].first >> 32) + " is given twice");
    }
  }

  for (const RefEntry& r : parsed.refs) {
    ReferenceTarget* maker = made[r.maker];
    ReferenceTarget* target = made[r.target];
    const std::string label =
        "reference " + std::to_string(r.number) + " of " + InstanceLabel(r.maker, maker);
    // The count of slots is final once the maker's Load has run.
    const int numRefs = maker->NumRefs();
    // A negative slot count is raised to 0 first; converted as it is, -1 would become 4294967295
    // and let nearly any number through.
    if (r.number >= static_cast<uint32_t>(std::max(numRefs, 0))) {
      return fail(r.offset, label + ": it has " + std::to_string(numRefs) + " references");
    }
    if (maker == target) return fail(r.offset, label + ": an instance cannot refer to itself");
    const int number = static_cast<int>(r.number);
    // The slot is read back as well, since a maker can report success without having stored this
    // target.
    if (maker->MakeRefByID(FOREVER, number, target) != REF_SUCCEED ||
        maker->GetReference(number) != target) {
      return fail(r.offset, label + " does not take " + InstanceLabel(r.target, target));
    }
  }

  for (size_t i = 0; i < n; ++i) {
    INode* node = dynamic_cast<INode*>(made[i]);
    // Tested after all Loads and links have run. A node still outside the scene would be missing
    // from the tree handed to the caller.
    if (node != nullptr && node->GetScene() != &scene) {
      return fail(parsed.instances[i].offset,
                  "node instance " + std::to_string(i) + " did not join the scene");
    }
  }
  return true;
}

std::string Message(const std::string& name, const Fault& f) {
  return name + ": byte " + std::to_string(f.offset) + ": " + f.what;
}

}  // namespace

bool SaveSceneToBytes(const Scene& scene, std::vector<uint8_t>& bytes, std::string& error) {
  return Save(scene, bytes, error);
}

bool SaveScene(const Scene& scene, const std::string& path, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string why;
  // The bytes are complete in memory before the file is written, so a scene that cannot be saved
  // leaves an existing file at path untouched.
  if (!Save(scene, bytes, why)) {
    error = path + ": " + why;
    return false;
  }
  return WriteFileAtomically(path, bytes.data(), bytes.size(), error);
}

std::unique_ptr<Scene> LoadSceneFromBytes(const uint8_t* data, size_t size, const std::string& name,
                                          std::string& error) {
  // data is used again by Build through the parsed offsets, so it must stay valid and unchanged
  // until this function is done.
  Parser parsed(data, size);
  if (!parsed.Parse()) {
    error = Message(name, parsed.fault);
    return nullptr;
  }
  // Filled as a staging scene and handed out only if Build accepts everything, so the caller gets
  // a whole scene or none.
  auto scene = std::make_unique<Scene>();
  const size_t n = parsed.instances.size();
  Keepers keepers(n);
  std::vector<ReferenceTarget*> made(n, nullptr);
  Fault fault;
  if (!Build(data, parsed, *scene, keepers, made, fault)) {
    // Every instance is still held by a keeper, so each DeleteMe deletes only its own; a node
    // leaves its parent as it goes, so the staging scene ends with its root alone.
    for (size_t i = 0; i < n; ++i) {
      // An instance already deleted by a Load, or never made, has a null slot and is passed over.
      if (ReferenceTarget* t = keepers.Held(i)) t->DeleteMe();
    }
    error = Message(name, fault);
    return nullptr;
  }
  // Instances nothing refers to go with the keepers' hold; nodes stay with the scene.
  keepers.ReleaseAll();
  return scene;
}

namespace {

// Opens the file at path for reading when it is a regular file that begins as a scene file
// does; its size in size. -1, with error, otherwise: after reading at most its first bytes.
int OpenScene(const std::string& path, uint64_t& size, std::string& error) {
  // O_NONBLOCK keeps the open from waiting when path names a pipe without a writer. The kind of
  // file is then tested on the open descriptor, so the file tested is the one read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = path + ": is not a regular file";
    return -1;
  }
  size = static_cast<uint64_t>(st.st_size);
  uint8_t lead[kLeadBytes];
  size_t got = 0;
  // A read may return less than asked, so it is repeated until the lead is full or the file ends.
  // pread leaves the file position at 0, which LoadScene counts on when it reads from the start.
  while (got < sizeof lead) {
    const ssize_t r = ::pread(fd, lead + got, sizeof lead - got, static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Saved first, because close may change errno.
      const int err = errno;
      ::close(fd);
      error = path + ": cannot read: " + std::strerror(err);
      return -1;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  Fault fault;
  // When the lead came up short, the file ended there, so got is its real length even if fstat
  // reported more.
  if (!CheckLead(lead, got, got < sizeof lead ? got : size, fault)) {
    ::close(fd);
    error = Message(path, fault);
    return -1;
  }
  // The descriptor is still open and the caller has to close it.
  return fd;
}

}  // namespace

// True means the header chunk fits, with the right magic text and version; LoadScene can still
// refuse the rest. A file that cannot be opened or read also answers false.
bool IsSceneFile(const std::string& path) {
  uint64_t size = 0;
  std::string error;
  const int fd = OpenScene(path, size, error);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::unique_ptr<Scene> LoadScene(const std::string& path, std::string& error) {
  uint64_t size = 0;
  const int fd = OpenScene(path, size, error);
  if (fd < 0) return nullptr;
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > kMaxFileBytes) {
    ::close(fd);
    error = path + ": " + std::to_string(size) + " bytes is larger than a scene file (" +
            std::to_string(kMaxFileBytes) + ")";
    return nullptr;
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t r = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      const int err = errno;
      ::close(fd);
      error = path + ": cannot read: " + std::strerror(err);
      return nullptr;
    }
    if (r == 0) break;  // the file shrank meanwhile: what came is what is checked
    got += static_cast<size_t>(r);
  }
  ::close(fd);
  // Cut to what was read; otherwise the zero bytes left at the end would be parsed as part of the
  // file.
  bytes.resize(got);
  // The header is checked again there, on the bytes of this second read.
  return LoadSceneFromBytes(bytes.data(), bytes.size(), path, error);
}
