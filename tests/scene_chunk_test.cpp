// The modifier's scene chunk: its exact bytes, the round trip, and damaged chunks.
#include "plugin/scene_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "host/ioapi.h"
#include "plugin/bones_modifier.h"

namespace {

// A modifier with n bones (rest fields set by hand) and a table of m entries.
struct Fixture {
  BonesModifier* mod = new BonesModifier();
  ~Fixture() { mod->DeleteThis(); }
  // The bones come before the table because its entries point into their array. With n = 2, entry
  // 1 gets bone0 = bones[1] and bone1 = bones[(1 + 1) % 2] = bones[0].
  void Make(int n, int m) {
    mod->numBones = n;
    mod->bones.reset(n > 0 ? new BoneRecord[n] : nullptr);
    for (int i = 0; i < n; ++i) {
      BoneRecord& b = mod->bones[i];
      b.restStart = Point3(float(i), 0.0f, 0.0f);
      b.restEnd = Point3(float(i), 0.0f, 10.0f);
      b.restAxis = b.restEnd - b.restStart;
      b.restLength = 10.0f;
      b.valid = 1;
    }
    mod->table = std::make_unique<AssignmentTable>();
    mod->table->Allocate(m);
    // A stamp other than 0, so that the round trip can show that loading sets it to 0 and does not
    // carry it over.
    mod->table->stamp = 5;
    for (int k = 0; k < m; ++k) {
      // The test of n guards k % n, which would divide by zero without bones. With a single bone,
      // bone1 stays null.
      BoneRecord* b0 = n > 0 ? &mod->bones[k % n] : nullptr;
      BoneRecord* b1 = n > 1 ? &mod->bones[(k + 1) % n] : nullptr;
      mod->table->entries[k] = {b0, b1, 0.25f + k, 0.75f};
    }
  }
  // The bytes of the chunk's data, without its 6-byte header.
  std::vector<uint8_t> Saved() {
    ISave save;
    EXPECT_EQ(mod->Save(&save), IO_OK);
    const std::vector<uint8_t>& all = save.Bytes();
    EXPECT_GE(all.size(), 6u);
    uint16_t id;
    std::memcpy(&id, all.data(), 2);
    EXPECT_EQ(id, kBonesChunkID);
    return std::vector<uint8_t>(all.begin() + 6, all.end());
  }
};

// Copies the value out, because fields lie at odd offsets such as 81, where a cast pointer would
// be misaligned. The caller must keep offset + sizeof(T) within the bytes.
template <class T>
T At(const std::vector<uint8_t>& bytes, size_t offset) {
  T v;
  std::memcpy(&v, bytes.data() + offset, sizeof v);
  return v;
}

// The chunk 1004 around data, as a file holds it.
std::vector<uint8_t> Chunk(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out(6 + data.size());
  uint16_t id = kBonesChunkID;
  // The length counts the 6 header bytes too: 210 bytes of data give 216.
  uint32_t length = static_cast<uint32_t>(out.size());
  std::memcpy(out.data(), &id, 2);
  std::memcpy(out.data() + 2, &length, 4);
  // An empty vector may give a null data(), which memcpy must not get even for zero bytes.
  if (!data.empty()) std::memcpy(out.data() + 6, data.data(), data.size());
  return out;
}

IOResult LoadInto(BonesModifier* mod, const std::vector<uint8_t>& file) {
  ILoad load(file.data(), 0, file.size());
  return mod->Load(&load);
}

// The 8 fixed bytes are the two counts. Without bones the table count follows the bone count
// directly, at offset 4, and the null bone pointers of an entry are saved as -1.
TEST(SceneChunk, NoBonesGivesEightPlusSixteenPerEntry) {
  Fixture f;
  f.Make(0, 3);
  std::vector<uint8_t> data = f.Saved();
  ASSERT_EQ(data.size(), 8u + 16u * 3);
  EXPECT_EQ(At<int32_t>(data, 0), 0);
  EXPECT_EQ(At<int32_t>(data, 4), 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(At<int32_t>(data, 8 + 16 * k), -1);
    EXPECT_EQ(At<int32_t>(data, 12 + 16 * k), -1);
  }
}

// A bone takes 77 bytes: 40 of rest fields, the valid byte, 4 of curve type and 32 of curve
// points. So the second bone starts at 4 + 77 = 81, the table count at 4 + 2 * 77 = 158, the
// entries at 162, and the data ends at 162 + 3 * 16 = 210.
TEST(SceneChunk, TwoBonesAndThreeEntriesLayOutAsDocumented) {
  Fixture f;
  f.Make(2, 3);
  std::vector<uint8_t> data = f.Saved();
  ASSERT_EQ(data.size(), 210u);
  EXPECT_EQ(At<int32_t>(data, 0), 2);
  EXPECT_EQ(At<float>(data, 81), 1.0f) << "the second bone's restStart.x";
  EXPECT_EQ(At<int32_t>(data, 158), 3);
  EXPECT_EQ(At<int32_t>(data, 162), 0);
  EXPECT_EQ(At<int32_t>(data, 166), 1);
  EXPECT_EQ(At<float>(data, 170), 0.25f);
  EXPECT_EQ(At<float>(data, 174), 0.75f);
  // The first bone: rest fields, valid byte, then the default curve.
  EXPECT_EQ(At<float>(data, 4 + 36), 10.0f);
  EXPECT_EQ(data[4 + 40], 1);
  EXPECT_EQ(At<int32_t>(data, 4 + 41), 0);
  const float curve[8] = {-0.1f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 1.1f, 0.0f};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(At<float>(data, 4 + 45 + 4 * i), curve[i]) << i;
}

TEST(SceneChunk, SaveThenLoadGivesTheSameBonesCurvesAndEntriesWithStampZero) {
  Fixture f;
  f.Make(3, 4);
  // Values away from those Make leaves, so that a load that kept defaults or mixed up the bones
  // would fail below.
  f.mod->bones[1].curve.type = Smooth;
  f.mod->bones[1].curve.points[2] = {0.8f, 0.3f};
  f.mod->bones[2].valid = 0;
  std::vector<uint8_t> file = Chunk(f.Saved());
  Fixture g;
  ASSERT_EQ(LoadInto(g.mod, file), IO_OK);
  ASSERT_EQ(g.mod->numBones, 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const BoneRecord& a = f.mod->bones[i];
    const BoneRecord& b = g.mod->bones[i];
    EXPECT_EQ(b.node, nullptr);
    EXPECT_EQ(b.restStart, a.restStart);
    EXPECT_EQ(b.restEnd, a.restEnd);
    EXPECT_EQ(b.restAxis, a.restAxis);
    EXPECT_EQ(b.restLength, a.restLength);
    EXPECT_EQ(b.valid, a.valid);
    CurveParams pa, pb;
    a.curve.GetParams(pa);
    b.curve.GetParams(pb);
    EXPECT_EQ(std::memcmp(&pa, &pb, sizeof pa), 0);
  }
  ASSERT_NE(g.mod->table, nullptr);
  EXPECT_EQ(g.mod->table->stamp, 0);
  EXPECT_EQ(g.mod->table->stamp, g.mod->boneSetVersion) << "taken as current after loading";
  ASSERT_EQ(g.mod->table->count, 4);
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    // The entries point into two different arrays, so they are compared as stored indices, each
    // taken against its own bones.
    StoredAssignment a = f.mod->table->entries[k].ToStored(f.mod->bones.get(), 3);
    StoredAssignment b = g.mod->table->entries[k].ToStored(g.mod->bones.get(), 3);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  }
}

TEST(SceneChunk, IndicesThatNameNoBoneLoadAsNone) {
  Fixture f;
  f.Make(2, 1);
  std::vector<uint8_t> data = f.Saved();
  // With two bones, 2 is the first index past the end, and -7 is negative without being the -1
  // that Save writes.
  int32_t past = 2, negative = -7;
  std::memcpy(data.data() + 162, &past, 4);
  std::memcpy(data.data() + 166, &negative, 4);
  Fixture g;
  ASSERT_EQ(LoadInto(g.mod, Chunk(data)), IO_OK);
  EXPECT_EQ(g.mod->table->entries[0].bone0, nullptr);
  EXPECT_EQ(g.mod->table->entries[0].bone1, nullptr);
}

TEST(SceneChunk, WithoutATableTheLoadedModifierBuildsOneLater) {
  Fixture f;
  f.Make(2, 0);
  f.mod->table.reset();
  std::vector<uint8_t> data = f.Saved();
  // The table count takes its 4 bytes even without a table: 4 + 2 * 77 + 4 = 162.
  EXPECT_EQ(data.size(), 8u + 77u * 2);
  Fixture g;
  ASSERT_EQ(LoadInto(g.mod, Chunk(data)), IO_OK);
  EXPECT_EQ(g.mod->numBones, 2);
  EXPECT_EQ(g.mod->table, nullptr);
}

TEST(SceneChunk, LoadingFewerBonesDropsAShownBonePastTheEnd) {
  Fixture f;
  f.Make(1, 2);
  const std::vector<uint8_t> file = Chunk(f.Saved());
  for (const int shown : {0, 3}) {
    SCOPED_TRACE(shown);
    Fixture g;
    g.Make(4, 2);
    g.mod->shownBone = shown;
    ASSERT_EQ(LoadInto(g.mod, file), IO_OK);
    EXPECT_EQ(g.mod->shownBone, shown < 1 ? shown : -1);
  }
}

TEST(SceneChunk, OtherChunksArePassedOver) {
  Fixture f;
  f.Make(1, 1);
  std::vector<uint8_t> chunk = Chunk(f.Saved());
  // Chunk 1337 of 4 bytes, then the bones.
  std::vector<uint8_t> file(10 + chunk.size());
  // The header is little-endian: 0x0539 is 1337, and the length 10 is 6 header bytes plus 4 of
  // data.
  const uint8_t other[10] = {0x39, 0x05, 10, 0, 0, 0, 1, 2, 3, 4};
  std::memcpy(file.data(), other, 10);
  std::memcpy(file.data() + 10, chunk.data(), chunk.size());
  Fixture g;
  ASSERT_EQ(LoadInto(g.mod, file), IO_OK);
  EXPECT_EQ(g.mod->numBones, 1);
}

// The good data is 210 bytes. Three bones would need 4 + 3 * 77 = 235 and four entries 162 + 4 *
// 16 = 226, so being off by one is already too much. The huge table count times 16 is 2^32, which
// a 32-bit product would turn into 0.
TEST(SceneChunk, CountsThatDoNotFitAreRefusedAndChangeNothing) {
  Fixture f;
  f.Make(2, 3);
  std::vector<uint8_t> good = f.Saved();
  struct Case {
    const char* name;
    size_t offset;
    int32_t value;
  } cases[] = {{"bone count past the end", 0, 3},  {"negative bone count", 0, -1},
               {"huge bone count", 0, 0x7FFFFFFF}, {"table count past the end", 158, 4},
               {"negative table count", 158, -2},  {"huge table count", 158, 0x10000000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data = good;
    std::memcpy(data.data() + c.offset, &c.value, 4);
    Fixture g;
    std::vector<uint8_t> file = Chunk(data);
    ILoad l(file.data(), 0, file.size());
    EXPECT_EQ(g.mod->Load(&l), IO_ERROR);
    EXPECT_FALSE(l.Fault().empty());
    EXPECT_EQ(g.mod->numBones, 0);
    EXPECT_EQ(g.mod->table, nullptr);
  }
  // Every cut of the chunk's data short of its end is refused.
  for (size_t n = 0; n < good.size(); ++n) {
    // Chunk writes a length that fits the cut data, so the refusal has to come from reading the
    // data, not from the chunk's header.
    SCOPED_TRACE(n);
    Fixture g;
    EXPECT_EQ(LoadInto(g.mod, Chunk(std::vector<uint8_t>(good.begin(), good.begin() + n))),
              IO_ERROR);
  }
}

}  // namespace
