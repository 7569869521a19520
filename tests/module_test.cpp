// Sarkel.dlm as the host sees it: loaded through the module loader, its exports, descriptors,
// entry function and module-wide objects; and the loader's answers for files that are no module.
#include "plugin/module.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/classdesc.h"
#include "host/custcont.h"
#include "host/inode.h"
#include "host/module_loader.h"
#include "host/module_resources.h"
#include "host/module_trace.h"
#include "host/scene.h"
#include "host/triobj.h"
#include "host/wsm.h"

namespace {

// Every id check in these tests compares the module's answers with these literals. The two ids
// share their first part and differ by one in the second, so a mix-up of object and modifier shows
// only there.
constexpr Class_ID kObjectID(0x671B5FD2, 0x9303C5B5);
constexpr Class_ID kModifierID(0x671B5FD2, 0x9303C5B6);

// Loads the module for each test and records the notes its module-wide objects leave.
class Module : public ::testing::Test {
 protected:
  // The sink goes in before the load because the module-wide objects leave their notes while they
  // are being built. Both counts are also read first, since loading raises them. A failed load
  // ends SetUp with a fatal failure, so no test body runs with a null module.
  void SetUp() override {
    SetModuleObjectSink([this](const char* note) { notes.emplace_back(note); });
    customBefore = CustomControlsInitCount();
    commonBefore = CommonControlsInitCount();
    std::string error;
    module = LoadedModule::Load(SARKEL_MODULE_PATH, &error);
    ASSERT_NE(module, nullptr) << error;
  }
  // The module is released while the sink still stands, because unloading leaves notes too. The
  // sink captures this fixture and must be cleared before the fixture goes. After Unload() the
  // first reset has nothing left to do.
  void TearDown() override {
    module.reset();
    SetModuleObjectSink({});
  }
  // Unloads and answers the notes left from then on.
  std::vector<std::string> Unload() {
    // Dropping the notes from loading leaves only what destruction adds. Afterwards module is null
    // and descriptor pointers taken earlier dangle.
    notes.clear();
    module.reset();
    return notes;
  }

  std::unique_ptr<LoadedModule> module;
  std::vector<std::string> notes;
  int customBefore = 0;
  int commonBefore = 0;
};

TEST_F(Module, Exports) {
  EXPECT_STREQ(module->Description(), "Simple bones plugin");
  EXPECT_EQ(module->NumClasses(), 2);
  // The upper sixteen bits are the release (0x07D0 = 2000), the next byte is the interface (0x05 =
  // 5) and the lowest byte is the revision (0).
  EXPECT_EQ(module->Version(), 0x07D00500u);
  EXPECT_EQ(HostVersionRelease(module->Version()), 2000u);
  EXPECT_EQ(HostVersionInterface(module->Version()), 5u);
  EXPECT_EQ(HostVersionRevision(module->Version()), 0u);
  // Valid indices are 0 and 1. One past the end and a negative index must both give null.
  EXPECT_EQ(module->GetClassDesc(2), nullptr);
  EXPECT_EQ(module->GetClassDesc(-1), nullptr);
}

TEST_F(Module, ExportsOnlyTheEntryAndTheFourQueries) {
  // RTLD_NOLOAD answers a handle only if the fixture's load is still in place, so this looks at
  // the same mapping. It adds a reference all the same, and without the dlclose below the module
  // would stay mapped after TearDown.
  void* h = dlopen(SARKEL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  for (const char* name :
       {"DllMain", "LibDescription", "LibNumberClasses", "LibClassDesc", "LibVersion"}) {
    EXPECT_NE(dlsym(h, name), nullptr) << name;
  }
  // These names are used inside the module but must not be found from outside it.
  for (const char* name :
       {"GetResString", "moduleInstance", "kSarkelResources", "bonesModifierDesc"}) {
    EXPECT_EQ(dlsym(h, name), nullptr) << name;
  }
  dlclose(h);
}

TEST_F(Module, ClassDescriptors) {
  struct Case {
    int index;
    int isPublic;
    const char* name;
    SClass_ID super;
    Class_ID id;
  };
  // The index order is part of what is checked: other tests take index 0 as the object and index 1
  // as the modifier.
  const Case cases[] = {
      {0, 1, "SarkelObj", 0x830, kObjectID},
      {1, 0, "SarkelSys", 0x820, kModifierID},
  };
  ASSERT_EQ(module->Classes().size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClassDesc* d = module->GetClassDesc(c.index);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(module->Classes()[size_t(c.index)], d);
    EXPECT_EQ(d->IsPublic(), c.isPublic);
    // The name is compared before the category is asked for, because both answers live in one
    // buffer.
    EXPECT_STREQ(d->ClassName(), c.name);
    EXPECT_EQ(d->SuperClassID(), c.super);
    EXPECT_EQ(d->ClassID(), c.id);
    EXPECT_STREQ(d->Category(), "Varnel's Plugins");
    // The interface's defaults.
    EXPECT_EQ(d->BeginCreate(nullptr), 0);
    EXPECT_EQ(d->EndCreate(nullptr), 0);
    EXPECT_EQ(d->OkToCreate(nullptr), TRUE);
    EXPECT_EQ(d->HasClassParams(), FALSE);
    EXPECT_EQ(d->NumInterfaces(), 0);
    EXPECT_EQ(FindClassDesc(c.super, c.id), d) << "registered while the module is loaded";
  }
  // Unloading must also take the descriptors off the host's list, or lookups would hand out
  // pointers into unmapped memory. From here on only the ids are used, not the old pointers.
  Unload();
  EXPECT_EQ(FindClassDesc(0x830, kObjectID), nullptr);
  EXPECT_EQ(FindClassDesc(0x820, kModifierID), nullptr);
}

TEST_F(Module, NamesShareOneBuffer) {
  ClassDesc* d = module->GetClassDesc(1);
  // The first call leaves "SarkelSys" in the buffer and the second overwrites it, so name then
  // reads "Varnel's Plugins". A caller that needs both strings must copy the first.
  const char* name = d->ClassName();
  const char* category = d->Category();
  EXPECT_EQ(name, category);
  EXPECT_STREQ(name, "Varnel's Plugins");
}

TEST_F(Module, EntryReadiesControlsOnce) {
  // The counters run on across tests in one process, so only the difference from the value before
  // the load counts.
  EXPECT_EQ(CustomControlsInitCount(), customBefore + 1);
  EXPECT_EQ(CommonControlsInitCount(), commonBefore + 1);
  EXPECT_EQ(LastCustomControlsInstance(), module->Instance());
  // A descriptor lies inside the module, so its address leads back to the module's own handle.
  EXPECT_EQ(ModuleHandleOf(reinterpret_cast<const void*>(module->GetClassDesc(0))),
            module->Instance());
  // Even a repeated process attach must answer TRUE without readying the controls again.
  for (DWORD reason : {DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_ATTACH}) {
    SCOPED_TRACE(reason);
    EXPECT_EQ(module->CallEntry(reason), TRUE);
  }
  EXPECT_EQ(CustomControlsInitCount(), customBefore + 1);
  EXPECT_EQ(CommonControlsInitCount(), commonBefore + 1);
}

TEST_F(Module, ObjectsBuiltInOrderAndOnlyTheMouseProcDestroyed) {
  const std::vector<std::string> built = {"BonesModifierDesc", "BonesObjectDesc",
                                          "EditVertexMouseProc", "EditVertexMode", "BonesDlgProc"};
  EXPECT_EQ(notes, built);
  EXPECT_EQ(Unload(), std::vector<std::string>{"~EditVertexMouseProc"});
  // A null answer proves that no reference to the module is left. The reload below depends on it,
  // since objects are built anew only when the module is really mapped again.
  EXPECT_EQ(dlopen(SARKEL_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr) << "unmapped";

  // Without this the destructor's note would still stand before the five new ones.
  notes.clear();
  std::string error;
  module = LoadedModule::Load(SARKEL_MODULE_PATH, &error);
  ASSERT_NE(module, nullptr) << error;
  EXPECT_EQ(notes, built) << "a new load builds them anew";
}

TEST_F(Module, DeformerMadeOnUseIsDestroyedFirst) {
  auto* mod =
      static_cast<SimpleWSMMod*>(static_cast<Animatable*>(module->GetClassDesc(1)->Create(FALSE)));
  ASSERT_NE(mod, nullptr);
  ModContext mc;
  Matrix3 tm(true);
  // The deformer comes into being on this call, after the objects built at load. Static objects
  // are destroyed in reverse order, so its note comes first. The modifier itself must be deleted
  // before the unload, while its code is still mapped.
  mod->GetDeformer(0, mc, tm, tm);
  mod->DeleteThis();
  EXPECT_EQ(Unload(), (std::vector<std::string>{"~BonesDeformer", "~EditVertexMouseProc"}));
}

TEST_F(Module, DescriptorsMakeInstances) {
  {
    auto* mod =
        static_cast<Modifier*>(static_cast<Animatable*>(module->GetClassDesc(1)->Create(TRUE)));
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->ClassID(), kModifierID);
    EXPECT_EQ(mod->SuperClassID(), WSM_CLASS_ID);
    EXPECT_EQ(mod->NumRefs(), 4);
    // Reference 0 is the warp object and reference 1 the bound node, as the second half of this
    // test shows. A modifier made without binding has no warp, while its parameter block is there
    // from the start.
    EXPECT_EQ(mod->GetReference(0), nullptr);
    EXPECT_NE(mod->GetReference(2), nullptr) << "the parameter block";
    mod->DeleteThis();
  }
  {
    // The scene's end runs destructors that belong to the module, so it is kept in a block that
    // closes before TearDown.
    Scene scene;
    auto* warp =
        static_cast<WSMObject*>(static_cast<Animatable*>(module->GetClassDesc(0)->Create(FALSE)));
    ASSERT_NE(warp, nullptr);
    EXPECT_EQ(warp->ClassID(), kObjectID);
    EXPECT_EQ(warp->SuperClassID(), WSM_OBJECT_CLASS_ID);
    scene.CreateNode("Warp", warp);
    INode* skin = scene.CreateNode("Skin", CreateNewTriObject());
    // Binding must make the modifier from the module's second descriptor and fill references 0 and
    // 1.
    Modifier* mod = skin->BindToWSM(warp);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->ClassID(), kModifierID);
    EXPECT_EQ(mod->GetReference(0), warp);
    EXPECT_EQ(mod->GetReference(1), skin);
    EXPECT_EQ(mod->NumRefs(), 4);
    CStr name;
    mod->GetClassName(name);
    EXPECT_EQ(name, "SarkelSys");
  }  // every instance goes before the module does
}

// The module's entry and string loader, from the same objects the module is linked from,
// linked into this test with the module's resource table.
class ModuleEntry : public ::testing::Test {
 protected:
  // Here moduleInstance is the copy linked into the test, so its address yields the test program's
  // own handle. Running the entry before each test also puts that handle back after a test that
  // stored another one.
  void SetUp() override { DllMain(ModuleHandleOf(&moduleInstance), DLL_PROCESS_ATTACH, nullptr); }
};

TEST_F(ModuleEntry, StringsByIdInOneBuffer) {
  struct Case {
    int id;
    const char* text;  // none: no string
  };
  // Ids 1 to 6 have text. The neighbours 0 and 7 and a negative id must give null, not an empty
  // string.
  const Case cases[] = {
      {1, "Simple bones plugin"},
      {2, "Varnel's Plugins"},
      {3, "SarkelSys"},
      {4, "Parameters"},
      {5, "Sarkel Property Page"},
      {6, "SarkelObj"},
      {7, nullptr},
      {0, nullptr},
      {-1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const char* s = GetResString(c.id);
    if (c.text == nullptr) {
      EXPECT_EQ(s, nullptr);
    } else {
      EXPECT_STREQ(s, c.text);
    }
  }
  const char* first = GetResString(3);
  const char* second = GetResString(2);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "Varnel's Plugins");
}

TEST_F(ModuleEntry, NoStringsBeforeTheEntryHasRun) {
  // The handle is cleared by hand because SetUp has already stored one. Id 1 has text, so null can
  // only come from the missing handle.
  HINSTANCE stored = moduleInstance;
  moduleInstance = nullptr;
  EXPECT_EQ(GetResString(1), nullptr);
  moduleInstance = stored;
}

TEST_F(ModuleEntry, SecondCallStoresTheHandleOnly) {
  const int custom = CustomControlsInitCount();
  const int common = CommonControlsInitCount();
  // The address of a host function serves to get a valid handle other than the test's own.
  HINSTANCE other = ModuleHandleOf(reinterpret_cast<const void*>(&CustomControlsInitCount));
  // SetUp has made the first call, so the counts read above are settled. The entry stores the
  // handle whatever the reason, here a thread attach.
  EXPECT_EQ(DllMain(other, DLL_THREAD_ATTACH, nullptr), TRUE);
  EXPECT_EQ(moduleInstance, other);
  EXPECT_EQ(GetResString(1), nullptr) << "that handle has no strings";
  EXPECT_EQ(CustomControlsInitCount(), custom);
  EXPECT_EQ(CommonControlsInitCount(), common);
}

TEST(ModuleLoader, RefusesWhatIsNoModule) {
  Dl_info host{};
  // This finds the file that holds the host's own code. The last case needs it: a binary that can
  // be loaded but has no entry function.
  ASSERT_NE(dladdr(reinterpret_cast<const void*>(&RegisterClassDesc), &host), 0);
  struct Case {
    std::string path;
    std::string says;
  };
  const Case cases[] = {
      {"", "no module path"},
      {std::string(SARKEL_TEST_DATA) + "/no-such.dlm", "cannot load module"},
      {__FILE__, "cannot load module"},
      {host.dli_fname, "is not a plug-in module: it does not export DllMain"},
  };
  // A refused load must leave the list of registered descriptors at its former length.
  const size_t classes = ClassDescs().size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    EXPECT_EQ(LoadedModule::Load(c.path, &error), nullptr);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(ClassDescs().size(), classes);
  }
}

TEST(ModuleLoader, SecondLoadOfTheSameModuleIsRefused) {
  std::string error;
  std::unique_ptr<LoadedModule> first = LoadedModule::Load(SARKEL_MODULE_PATH, &error);
  ASSERT_NE(first, nullptr) << error;
  // dlopen alone would accept a second load and only count it, so the refusal has to come from the
  // loader. It must not take the first load's descriptors off the list, which the last check
  // confirms.
  EXPECT_EQ(LoadedModule::Load(SARKEL_MODULE_PATH, &error), nullptr);
  EXPECT_NE(error.find("already loaded"), std::string::npos) << error;
  EXPECT_STREQ(first->Description(), "Simple bones plugin") << "the first load is untouched";
  EXPECT_EQ(FindClassDesc(0x820, kModifierID), first->GetClassDesc(1));
}

}  // namespace
