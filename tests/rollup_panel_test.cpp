// The modifier's rollup panel, opened by BeginEditParams in the host's command panel and driven
// as the user drives it: clicks, spinner changes, menu choices and dialogs, through the window
// layer's input.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/undo_records.h"
#include "tests/support/rollup_panel.h"

namespace {

// --- opening and the texts -----------------------------------------------------------------

TEST_F(Panel, OpensWithItsCountUnboundWeightAndNoVertex) {
  // The fixture has opened the panel before the test body starts. Both globals are set while a
  // panel is open and return to null when it closes.
  EXPECT_EQ(editInterface, &ip);
  EXPECT_EQ(editModifier, mod);
  EXPECT_EQ(Text(IDC_BONE_COUNT), "4 bones");
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [unbound]:");
  EXPECT_EQ(Text(IDC_INFO_TITLE), "Vertex info [none]");
  EXPECT_EQ(Text(IDC_INFO_LINE0), "");
  EXPECT_EQ(Text(IDC_INFO_LINE1), "");
  EXPECT_EQ(Text(IDC_WEIGHT_EDIT), "0.500");
  EXPECT_FALSE(Checked(IDC_BALANCE));
  EXPECT_FALSE(Checked(IDC_ASSIGN));
  // -1 in both fields means that the spinner is bound to no vertex weight. It is the state that
  // the label calls "unbound".
  EXPECT_EQ(bonesDlgProc.curVertex, -1);
  EXPECT_EQ(bonesDlgProc.curSlot, -1);

  const ScreenSnapshot s = DescribeScreen();
  // Snapshots carry window handles as 64-bit integers, hence the casts wherever a handle crosses
  // between the two.
  const WindowInfo* pageInfo = FindWindow(s, reinterpret_cast<uint64_t>(page));
  ASSERT_NE(pageInfo, nullptr);
  EXPECT_EQ(pageInfo->kind, WindowKind::kRollupPage);
  EXPECT_EQ(pageInfo->text, "Parameters");
  const WindowInfo* spinner = Control(s, IDC_WEIGHT_SPIN);
  ASSERT_TRUE(spinner && spinner->spinner);
  EXPECT_EQ(spinner->spinner->value, 0.5);
  EXPECT_EQ(spinner->spinner->min, 0.0);
  EXPECT_EQ(spinner->spinner->max, 1.0);
  // The spinner has to know its edit field, as a change of one is shown in the other.
  EXPECT_EQ(spinner->spinner->edit, reinterpret_cast<uint64_t>(GetDlgItem(page, IDC_WEIGHT_EDIT)));
}

TEST_F(Panel, OnePanelAtATime) {
  // The second modifier is held by this listener's reference. The listener is deleted last, after
  // the panel has let go of the modifier.
  Listener* other = new Listener();
  auto* mod2 = new BonesModifier();
  other->MakeRefByID(FOREVER, 0, mod2);
  // The host should have closed the first panel; the second takes its place regardless.
  mod2->BeginEditParams(&ip, 0, mod);
  EXPECT_EQ(editModifier, mod2);
  // One page, not two: opening the second panel has to remove the page of the first.
  EXPECT_EQ(ip.RollupPages().size(), 1u);
  EXPECT_EQ(Text(IDC_BONE_COUNT), "") << "the first page is gone";
  // Up to here page is the handle of the destroyed first window, from which Text() reads an empty
  // string. From here on the helpers must look at the new page.
  page = bonesDlgProc.dialogWindow;
  EXPECT_EQ(Text(IDC_BONE_COUNT), "0 bones");
  // Closing a panel that is not open leaves the open one alone.
  mod->EndEditParams(&ip, 0, nullptr);
  EXPECT_EQ(editModifier, mod2);
  EXPECT_TRUE(IsWindow(page));
  mod2->EndEditParams(&ip, 0, nullptr);
  EXPECT_EQ(editModifier, nullptr);
  EXPECT_TRUE(ip.RollupPages().empty());
  other->DeleteThis();
}

TEST_F(Panel, SpinnerKeepsWithinZeroAndOne) {
  for (double v : {1.7, -0.3}) {
    SCOPED_TRACE(v);
    Spin(v);
    // The limits themselves are expected: 1.7 becomes 1 and -0.3 becomes 0.
    EXPECT_EQ(SpinnerValue(), v > 1 ? 1.0f : 0.0f);
  }
}

TEST_F(Panel, ReopeningStartsOverWithTheCheckBoxesClear) {
  Click(IDC_BALANCE);
  Bind(3, 0);
  ASSERT_TRUE(Checked(IDC_BALANCE));
  // Closing clears the globals and the window handle but not the binding, which is why curVertex
  // is still 3 below. The reset comes with the next opening.
  mod->EndEditParams(&ip, 0, nullptr);
  EXPECT_EQ(editModifier, nullptr);
  EXPECT_EQ(editInterface, nullptr);
  EXPECT_EQ(bonesDlgProc.dialogWindow, nullptr);
  EXPECT_FALSE(IsWindow(page));
  EXPECT_EQ(bonesDlgProc.curVertex, 3) << "kept until the next page opens";
  // With no page there are no controls to write to, so the call must return without recording
  // vertex 5 either.
  bonesDlgProc.ShowWeight(5, 1, 0.0f);
  EXPECT_EQ(bonesDlgProc.curVertex, 3) << "nothing while no page exists";

  Open();
  EXPECT_FALSE(Checked(IDC_BALANCE));
  EXPECT_EQ(bonesDlgProc.curVertex, -1);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [unbound]:");
}

TEST_F(Panel, VertexInfoAndWeightLabel) {
  // The fields are bone0, bone1, weight0, weight1. Bone() takes an index into the modifier's list
  // a, p, b, c, so Bone(2) is shown as "B" and Bone(3) as "C".
  Entry(5) = {Bone(0), Bone(2), 0.25f, 0.75f};
  Entry(6) = {Bone(3), nullptr, 1.0f, 0.0f};
  Entry(7) = {nullptr, Bone(0), 0.0f, 0.5f};
  struct Case {
    int vertex;
    const char *title, *line0, *line1;
  };
  // Vertex 0 has an entry without bones and is still shown by number. An index without an entry,
  // such as 20 or -1, clears the title and both lines.
  const Case cases[] = {
      {5, "Vertex info [5]", "A: 0.250000", "B: 0.750000"},
      {6, "Vertex info [6]", "C: 1.000000", "No bone 1"},
      {7, "Vertex info [7]", "No bone 0", "A: 0.500000"},
      {0, "Vertex info [0]", "No bone 0", "No bone 1"},
      {20, "Vertex info [none]", "", ""},  // past the table
      {-1, "Vertex info [none]", "", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.vertex);
    bonesDlgProc.ShowVertexInfo(k.vertex);
    EXPECT_EQ(Text(IDC_INFO_TITLE), k.title);
    EXPECT_EQ(Text(IDC_INFO_LINE0), k.line0);
    EXPECT_EQ(Text(IDC_INFO_LINE1), k.line1);
  }

  bonesDlgProc.ShowWeight(12, 1, 0.25f);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [v 12, b 1]:") << "the slot, not the bone";
  EXPECT_EQ(SpinnerValue(), 0.25f);
  EXPECT_EQ(Text(IDC_WEIGHT_EDIT), "0.250");
  // The weight 0.9 passed along with the unbound state must be ignored.
  bonesDlgProc.ShowWeight(-1, -1, 0.9f);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [unbound]:");
  EXPECT_EQ(SpinnerValue(), 0.25f) << "an unbound spinner keeps its value";
}

TEST_F(Panel, LongBoneNamesAreCutToTheTextBuffer) {
  // The line is built as name, then weight, in a buffer of 200 characters. A name of 300 uses up
  // the 199 that remain beside the terminator, so the weight doesn't appear at all.
  a->SetName(std::string(300, 'x').c_str());
  Entry(1) = {Bone(0), nullptr, 1.0f, 0.0f};
  bonesDlgProc.ShowVertexInfo(1);
  EXPECT_EQ(Text(IDC_INFO_LINE0), std::string(199, 'x'));
}

// --- Show Bone -------------------------------------------------------------------------------

TEST_F(Panel, ShowBoneOffersTheValidBonesByIndex) {
  struct Case {
    const char* name;
    std::vector<INode*> bones;
    int shown;
    std::vector<UINT> ids;  // after None and the separator
    UINT checked;
  };
  // A menu id is 50000 plus the bone's index. The invalid p at index 1 is left out but keeps its
  // number, so b stays 50002 and the choice can be turned back into an index by subtraction.
  const Case cases[] = {
      {"an invalid bone in the middle", {a, p, b, c}, -1, {50000, 50002, 50003}, ID_SHOW_NONE},
      {"the shown bone checked", {a, p, b, c}, 2, {50000, 50002, 50003}, 50002},
      {"no valid bone", {p}, -1, {}, ID_SHOW_NONE},
      {"no bones", {}, -1, {}, ID_SHOW_NONE},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Pick(k.bones);
    mod->shownBone = k.shown;
    // Cleared after the setup, so that only notifications sent by the menu are counted.
    listener->changes = 0;
    // A choice of 0 stands for dismissing the menu; the call returns the items that were on offer.
    const std::vector<MenuItemInfo> items = ShowBone(0);
    ASSERT_EQ(items.size(), k.ids.size() + 2);
    EXPECT_EQ(items[0].id, UINT(ID_SHOW_NONE));
    EXPECT_EQ(items[0].text, "None");
    EXPECT_TRUE(items[1].separator);
    for (size_t i = 0; i < k.ids.size(); ++i) {
      EXPECT_EQ(items[i + 2].id, k.ids[i]);
      EXPECT_EQ(items[i + 2].text, mod->bones[k.ids[i] - 50000].DisplayName());
      EXPECT_FALSE(items[i + 2].grayed);
    }
    // Both directions are checked: the expected item carries the mark and the others don't.
    for (const MenuItemInfo& item : items) EXPECT_EQ(item.checked, item.id == k.checked) << item.id;
    EXPECT_EQ(mod->shownBone, k.shown) << "a dismissed menu changes nothing";
    EXPECT_EQ(listener->changes, 0);
  }
}

TEST_F(Panel, ChoosingABoneBindsTheSpinnerWhereThePickedVertexHoldsIt) {
  Entry(12) = {Bone(0), Bone(2), 0.4f, 0.6f};
  Bind(12, 0);
  // The shown bone is only a display choice, so this version must stay the same through all the
  // steps below.
  const int version = mod->boneSetVersion;
  struct Step {
    UINT choice;
    int shown;
    const char* label;
    int vertex, slot;
    float spinner;
  };
  // The steps build on each other. After the third has unbound the spinner, choosing A again
  // doesn't bind it, although vertex 12 still holds A, because the panel no longer remembers the
  // vertex.
  const Step steps[] = {
      {50002, 2, "Weight [v 12, b 1]:", 12, 1, 0.6f},  // B is vertex 12's bone1
      {50000, 0, "Weight [v 12, b 0]:", 12, 0, 0.4f},  // A its bone0
      {50003, 3, "Weight [unbound]:", -1, -1, 0.4f},   // C it does not hold
      {50000, 0, "Weight [unbound]:", -1, -1, 0.4f},   // unbound stays unbound
  };
  int changes = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.choice);
    ShowBone(s.choice);
    EXPECT_EQ(mod->shownBone, s.shown);
    // Each choice sends one notification, including those that end up unbound.
    EXPECT_EQ(listener->changes, ++changes);
    EXPECT_EQ(Text(IDC_WEIGHT_LABEL), s.label);
    EXPECT_EQ(bonesDlgProc.curVertex, s.vertex);
    EXPECT_EQ(bonesDlgProc.curSlot, s.slot);
    EXPECT_EQ(SpinnerValue(), s.spinner);
  }
  EXPECT_EQ(mod->boneSetVersion, version) << "the table stays current";

  // Unbound, the spinner edits nothing.
  Spin(0.9);
  EXPECT_EQ(Entry(12).weight0, 0.4f);
  EXPECT_EQ(Entry(12).weight1, 0.6f);
  EXPECT_EQ(theHold.UndoDepth(), 0);

  // Bound again first, so that None has something to unbind.
  Bind(12, 1);
  ShowBone(ID_SHOW_NONE);
  EXPECT_EQ(mod->shownBone, -1);
  EXPECT_EQ(bonesDlgProc.curVertex, -1);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [unbound]:");
}

TEST_F(Panel, ChoosingABoneWhileThePickedVertexIsPastTheTableUnbinds) {
  // ShowWeight accepts a vertex that has no entry, so the menu's handler must check the index
  // against the table before it looks for the bone there.
  bonesDlgProc.ShowWeight(50, 0, 0.3f);
  ShowBone(50002);
  EXPECT_EQ(mod->shownBone, 2);
  EXPECT_EQ(bonesDlgProc.curVertex, -1);
}

// --- the weight spinner ----------------------------------------------------------------------

TEST_F(Panel, BalanceSetsTheOtherWeightOnlyWhereTheOtherSlotHoldsABone) {
  struct Case {
    const char* name;
    bool balance;
    int slot;
    VertexAssignment before;
    float weight0, weight1;  // after the spinner goes to 0.3
  };
  BoneRecord* A = Bone(0);
  BoneRecord* B = Bone(2);
  // The other weight becomes 1 - 0.3 = 0.7 only with the box checked and a bone in the other slot.
  // Without a bone it keeps its odd value, 0.2 or 0.6, even though the two then don't add up to 1.
  const Case cases[] = {
      {"slot 0, balance, bone1 present", true, 0, {A, B, 0.5f, 0.5f}, 0.3f, 0.7f},
      {"slot 0, balance, no bone1", true, 0, {A, nullptr, 0.5f, 0.2f}, 0.3f, 0.2f},
      {"slot 0, no balance", false, 0, {A, B, 0.5f, 0.5f}, 0.3f, 0.5f},
      {"slot 1, balance, bone0 present", true, 1, {A, B, 0.5f, 0.5f}, 0.7f, 0.3f},
      {"slot 1, balance, no bone0", true, 1, {nullptr, B, 0.6f, 0.5f}, 0.6f, 0.3f},
      {"slot 1, no balance", false, 1, {A, B, 0.5f, 0.5f}, 0.5f, 0.3f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The check box keeps its state from case to case, and a click flips it, so it is clicked only
    // when it differs from what the case needs.
    if (Checked(IDC_BALANCE) != k.balance) Click(IDC_BALANCE);
    Entry(4) = k.before;
    Bind(4, k.slot);
    listener->changes = 0;
    Spin(0.3);
    // Compared with a tolerance, since 1 - 0.3 in floating point need not be exactly the float
    // 0.7.
    EXPECT_FLOAT_EQ(Entry(4).weight0, k.weight0);
    EXPECT_FLOAT_EQ(Entry(4).weight1, k.weight1);
    EXPECT_EQ(Entry(4).bone0, k.before.bone0);
    EXPECT_EQ(Entry(4).bone1, k.before.bone1);
    // One notification per spinner change, even when both weights were written.
    EXPECT_EQ(listener->changes, 1);
    EXPECT_EQ(Text(IDC_INFO_TITLE), "Vertex info [4]") << "the vertex shown again";
  }
}

TEST_F(Panel, EveryStepOfADragIsOneEditVertexStep) {
  Entry(5) = {Bone(0), Bone(2), 0.5f, 0.5f};
  Bind(5, 0);
  // The second argument marks the change as part of a drag still in progress. Each of the three
  // becomes an undo step of its own.
  for (double v : {0.6, 0.7, 0.8}) Spin(v, true);
  InputEvent release;
  release.kind = InputKind::kSpinnerRelease;
  release.control = IDC_WEIGHT_SPIN;
  // The release changes no value and must add no step, so the depth stays at 3.
  Apply(release);
  EXPECT_EQ(Entry(5).weight0, 0.8f);
  EXPECT_EQ(theHold.UndoDepth(), 3);
  EXPECT_EQ(theHold.UndoName(), "Edit Vertex");
  // Each step has to close its hold and return the pending count to zero; otherwise the next one
  // would not start afresh.
  EXPECT_FALSE(theHold.Holding());
  EXPECT_EQ(pendingVertexRecords, 0);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [v 5, b 0]:") << "the label is not rewritten";
  EXPECT_EQ(Text(IDC_INFO_LINE0), "A: 0.800000");

  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(Entry(5).weight0, 0.7f);
  EXPECT_EQ(Text(IDC_WEIGHT_LABEL), "Weight [unbound]:") << "an undo unbinds the spinner";
  EXPECT_EQ(bonesDlgProc.curVertex, -1);
  EXPECT_EQ(Text(IDC_INFO_LINE0), "A: 0.700000");
  // Two more undos go from 0.7 over 0.6 to the starting 0.5, and the redo then brings back the
  // first step, 0.6.
  ASSERT_TRUE(theHold.Undo());
  ASSERT_TRUE(theHold.Undo());
  EXPECT_EQ(Entry(5).weight0, 0.5f);
  ASSERT_TRUE(theHold.Redo());
  EXPECT_EQ(Entry(5).weight0, 0.6f);
}

TEST_F(Panel, SpinnerBoundPastTheTableEditsNothing) {
  bonesDlgProc.ShowWeight(20, 0, 0.5f);
  Spin(0.1);
  EXPECT_EQ(theHold.UndoDepth(), 0);
  EXPECT_EQ(listener->changes, 0);
  // The spinner is still bound to vertex 20, but now there is no table at all. The handler has to
  // test for that before it reads the table's size or an entry.
  mod->table.reset();
  Spin(0.2);
  EXPECT_EQ(theHold.UndoDepth(), 0);
}

// --- Pick Bones ------------------------------------------------------------------------------

TEST_F(Panel, PickBonesOffersBoneNodesAndTakesTheChosenOnes) {
  struct Case {
    const char* name;
    int button;             // IDOK or IDCANCEL
    std::vector<int> rows;  // of the list: Root, A, B, C, P
    const char* count;
    std::vector<INode*> bones;
  };
  // Rows count from Root at 0, so {2, 1} selects B and then A. The result is still a, b: bones
  // follow the order of the list, not that of the selection.
  const Case cases[] = {
      {"cancelled", IDCANCEL, {1, 2}, "4 bones", {a, p, b, c}},
      {"two chosen", IDOK, {2, 1}, "2 bones", {a, b}},
      {"nothing chosen", IDOK, {}, "0 bones", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Starts each case from the same four bones. The label and the shown bone are set by hand so
    // that the cancelled case can prove they are left alone.
    Pick({a, p, b, c});
    SetDlgItemTextA(page, IDC_BONE_COUNT, "4 bones");
    mod->shownBone = 3;
    std::string caption;
    std::vector<std::string> listed;
    const std::vector<int> rows = k.rows;
    const int button = k.button;
    // The box is modal, so the click doesn't return until it closes. This callback runs while the
    // box is up and must press a button to end it. What it sees is carried out through the
    // captured references.
    Click(IDC_PICK_BONES, [&caption, &listed, rows, button] {
      const ScreenSnapshot s = DescribeScreen();
      const WindowInfo* box = FindWindow(s, s.modal);
      // Without a box the caption stays empty, and the check after the click reports it.
      if (box == nullptr) return;
      caption = box->text;
      for (const WindowInfo& w : s.windows) {
        // The snapshot lists the windows of the whole screen, so only the box's direct children
        // are looked at.
        if (w.parent != box->handle) continue;
        if (w.listView)
          for (const ListViewRow& row : w.listView->rows) listed.push_back(row.cells[0]);
        if (w.id == IDOK) {
          EXPECT_EQ(w.text, "Select");
        }
      }
      InputEvent select;
      select.kind = InputKind::kListSelect;
      select.window = box->handle;
      select.control = 100;
      // An empty selection is expressed by item -1 together with an empty row list.
      select.item = rows.empty() ? -1 : rows[0];
      select.rows = rows;
      EXPECT_TRUE(ApplyInput(select).accepted);
      InputEvent press;
      press.kind = InputKind::kClick;
      press.window = box->handle;
      press.control = button;
      EXPECT_TRUE(ApplyInput(press).accepted);
    });
    EXPECT_EQ(caption, "Select bones");
    EXPECT_EQ(listed, (std::vector<std::string>{"Root", "A", "B", "C", "P"})) << "bone nodes only";
    EXPECT_EQ(Text(IDC_BONE_COUNT), k.count);
    // Asserted because the next line indexes the expected list with the modifier's count.
    ASSERT_EQ(mod->numBones, static_cast<int>(k.bones.size()));
    for (int i = 0; i < mod->numBones; ++i) EXPECT_EQ(mod->bones[i].node, k.bones[i]) << i;
    // The old index 3 would lie outside either new set, which hold 2 and 0 bones.
    EXPECT_EQ(mod->shownBone, k.button == IDOK ? -1 : 3) << "kept inside the bone set";
  }
}

// --- Edit Bones ------------------------------------------------------------------------------

TEST_F(Panel, EditBonesOkAcceptsAndBumpsTheVersionCancelRestores) {
  Entry(2) = {Bone(0), nullptr, 1.0f, 0.0f};
  struct Case {
    const char* name;
    int button;
    int versionStep;
    int undoSteps;
    CurveType curveAfter;
    float weightAfter;
  };
  const Case cases[] = {
      {"OK", IDOK, 1, 1, Smooth, 0.3f},
      {"Cancel", IDCANCEL, 0, 0, Linear, 1.0f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The OK case leaves an undo step, a smooth curve and a weight of 0.3 behind. All three are
    // reset so that Cancel starts from the same state.
    theHold.ClearStacks();
    mod->bones[0].curve.type = Linear;
    Entry(2).weight0 = 1.0f;
    const int version = mod->boneSetVersion;
    std::string caption;
    // A local copy, as the lambda can capture locals by value but reaches a member of the fixture
    // only through this.
    BonesModifier* m = mod;
    const int button = k.button;
    Click(IDC_EDIT_BONES, [&caption, m, button] {
      const ScreenSnapshot s = DescribeScreen();
      const WindowInfo* editor = FindWindow(s, s.modal);
      if (editor == nullptr) return;
      caption = editor->text;
      EXPECT_TRUE(theHold.Holding()) << "the hold is open while the editor runs";
      // What the editor's own controls would change.
      m->bones[0].curve.type = Smooth;
      // Together with the curve above, this touches both the bone records and the vertex table, so
      // Cancel has to restore each of them.
      m->table->entries[2].weight0 = 0.3f;
      InputEvent press;
      press.kind = InputKind::kClick;
      press.window = editor->handle;
      press.control = button;
      EXPECT_TRUE(ApplyInput(press).accepted);
    });
    EXPECT_EQ(caption, "Bone Editor");
    EXPECT_EQ(mod->boneSetVersion, version + k.versionStep);
    EXPECT_EQ(theHold.UndoDepth(), k.undoSteps);
    // An empty name goes with an empty undo stack: a cancelled edit leaves no step behind.
    EXPECT_EQ(theHold.UndoName(), k.undoSteps > 0 ? "Edit Bones" : "");
    EXPECT_FALSE(theHold.Holding());
    EXPECT_EQ(mod->bones[0].curve.type, k.curveAfter);
    EXPECT_EQ(Entry(2).weight0, k.weightAfter);
  }
}

TEST_F(Panel, EditBonesOkBumpsTheVersionEvenWhenNothingChanged) {
  const int version = mod->boneSetVersion;
  Click(IDC_EDIT_BONES, [] {
    const ScreenSnapshot s = DescribeScreen();
    // Sends the command that the OK button would send, without changing anything in the editor
    // first.
    SendMessageA(reinterpret_cast<HWND>(s.modal), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  });
  EXPECT_EQ(mod->boneSetVersion, version + 1);
  // Listeners are notified too, since OK counts as an edit whether or not values differ.
  EXPECT_EQ(listener->changes, 1);
  ASSERT_TRUE(theHold.Undo()) << "one step, though it holds no change";
}

TEST_F(Panel, PanelClosedWhileTheEditorRunsCancelsItsEdit) {
  const int version = mod->boneSetVersion;
  BonesModifier* m = mod;
  HostInterface* host = &ip;
  Click(IDC_EDIT_BONES, [m, host] {
    const ScreenSnapshot s = DescribeScreen();
    // Taken before the panel closes, because the OK command further down still has to be sent to
    // this window.
    const HWND editor = reinterpret_cast<HWND>(s.modal);
    m->bones[0].curve.type = Smooth;
    // Closes the panel from inside the editor's modal loop. The OK sent afterwards must not be
    // accepted as one: the curve goes back to linear, the version stays, and the hold is closed
    // without a step.
    m->EndEditParams(host, 0, nullptr);
    SendMessageA(editor, WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  });
  EXPECT_EQ(editModifier, nullptr);
  EXPECT_EQ(mod->boneSetVersion, version);
  EXPECT_EQ(mod->bones[0].curve.type, Linear);
  EXPECT_EQ(theHold.UndoDepth(), 0);
  EXPECT_FALSE(theHold.Holding());
}

// --- Assign, pose buttons, About -------------------------------------------------------------

TEST_F(Panel, AssignEntersAndLeavesTheVertexEditMode) {
  Click(IDC_ASSIGN);
  ASSERT_TRUE(Checked(IDC_ASSIGN));
  EXPECT_EQ(ip.GetCommandMode(), &editVertexMode);
  EXPECT_EQ(editVertexMouseProc.modifier, mod);
  // Starts at 0, so the 2 expected below can only have been written through the pointer.
  int points = 0;
  EXPECT_EQ(editVertexMode.MouseProc(&points), &editVertexMouseProc);
  EXPECT_EQ(points, 2);
  EXPECT_EQ(editVertexMode.Class(), 9);
  EXPECT_EQ(editVertexMode.ID(), 0x10000);

  Click(IDC_ASSIGN);
  // The same button leaves the mode again, so the check mark and the command mode go on and off
  // together.
  EXPECT_NE(ip.GetCommandMode(), &editVertexMode);

  // Closing the panel takes the mode off the stack too.
  Click(IDC_ASSIGN);
  ASSERT_EQ(ip.GetCommandMode(), &editVertexMode);
  mod->EndEditParams(&ip, 0, nullptr);
  // Searches the entire stack, since a mode could be gone from the top and still sit below another
  // one.
  for (CommandMode* m : ip.CommandModes()) EXPECT_NE(m, &editVertexMode);
}

TEST_F(Panel, PoseButtonsWorkAtThePanelsTime) {
  ip.SetTime(0, FALSE);
  // Copies the pose at time 0. Pasting happens ten frames later, after b has been moved to (5, 5,
  // 5), and must write the copied position at the time the panel then shows.
  Click(IDC_COPY_POS);
  const Matrix3 atRest = b->GetNodeTM(0);
  ip.SetTime(FrameToTime(10), FALSE);
  b->SetNodeTM(FrameToTime(10), TransMatrix(Point3(5, 5, 5)));
  Click(IDC_PASTE_POS);
  EXPECT_EQ(b->GetNodeTM(FrameToTime(10)).GetTrans(), atRest.GetTrans());

  // Reset Pos takes the rest pose where the bones stand at the panel's time.
  a->SetNodeTM(FrameToTime(10), TransMatrix(Point3(0, 0, 30)));
  const int version = mod->boneSetVersion;
  Click(IDC_RESET_POS);
  // A's position at frame 10, where the panel's time still is, and not the one it has at frame 0.
  EXPECT_EQ(mod->bones[0].restEnd, Point3(0.0f, 0.0f, 30.0f));
  // A new rest pose changes what the bones deform, so it counts as a change to the bone set.
  EXPECT_EQ(mod->boneSetVersion, version + 1);
}

TEST_F(Panel, OnlyAboutAnswersNonzero) {
  // Queued beforehand because About is modal: the DlgProc call below doesn't return until this
  // task has pressed OK in the box.
  PostUITask([] {
    const ScreenSnapshot s = DescribeScreen();
    SendMessageA(reinterpret_cast<HWND>(s.modal), WM_COMMAND, MAKEWPARAM(IDOK, 0), 0);
  });
  // Called directly rather than by a click, as the return value is what is being tested.
  EXPECT_NE(bonesDlgProc.DlgProc(0, editParamMap, page, WM_COMMAND, MAKEWPARAM(IDC_ABOUT, 0), 0),
            FALSE);
  PumpUIMessages();
  // A command that is handled, a plain label and an id that belongs to no control all give the
  // same answer.
  for (int id : {IDC_RESET_POS, IDC_BONE_COUNT, 4242}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(bonesDlgProc.DlgProc(0, editParamMap, page, WM_COMMAND, MAKEWPARAM(id, 0), 0), FALSE);
  }
  // For WM_INITDIALOG, FALSE tells Windows not to move the keyboard focus to the page's first
  // control.
  EXPECT_EQ(bonesDlgProc.DlgProc(0, editParamMap, page, WM_INITDIALOG, 0, 0), FALSE);
}

}  // namespace
