// The host's undo: holds, named steps, undo and redo, cancel, nesting, and who deletes records.
#include "host/hold.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Events = std::vector<std::string>;

// Exchanges an int with the value it keeps, as the plug-in's records do, and logs every call
// and its own deletion.
class SwapRecord : public RestoreObj {
 public:
  SwapRecord(Events& log, std::string name, int& target, int kept)
      : log(log), name(std::move(name)), target(target), kept(kept) {}
  ~SwapRecord() override { log.push_back("delete " + name); }
  void Restore(int isUndo) override {
    log.push_back("restore(" + std::to_string(isUndo) + ") " + name);
    std::swap(target, kept);
  }
  void Redo() override {
    log.push_back("redo " + name);
    std::swap(target, kept);
  }
  void EndHold() override { log.push_back("endhold " + name); }
  const std::string& Name() const { return name; }

 private:
  Events& log;
  std::string name;
  int& target;
  int kept;
};

// Records the change and makes it, as callers do: record first, then change.
class HoldTest : public ::testing::Test {
 protected:
  void Edit(const std::string& name, int& target, int value) {
    hold.Put(new SwapRecord(log, name, target, target));
    target = value;
  }

  // Declared before the hold, which deletes its records (and they log) as it goes.
  Events log;
  int a = 1, b = 2;
  Hold hold;
};

TEST_F(HoldTest, AcceptMakesOneNamedStep) {
  hold.Begin();
  EXPECT_TRUE(hold.Holding());
  Edit("A", a, 10);
  Edit("B", b, 20);
  hold.Accept("Edit Vertex");
  hold.End();
  EXPECT_FALSE(hold.Holding());
  EXPECT_EQ(hold.UndoDepth(), 1);
  EXPECT_EQ(hold.UndoName(), "Edit Vertex");
  EXPECT_EQ(hold.RedoName(), "");
  EXPECT_EQ(log, (Events{"endhold A", "endhold B"}));
}

TEST_F(HoldTest, UndoRestoresBackwardsAndRedoForwards) {
  hold.Begin();
  Edit("A", a, 10);
  Edit("B", b, 20);
  hold.Accept("Edit Bones");
  hold.End();
  log.clear();

  ASSERT_TRUE(hold.Undo());
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(hold.UndoDepth(), 0);
  EXPECT_EQ(hold.RedoName(), "Edit Bones");
  ASSERT_TRUE(hold.Redo());
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
  EXPECT_EQ(hold.UndoName(), "Edit Bones");
  EXPECT_EQ(hold.RedoDepth(), 0);
  EXPECT_EQ(log, (Events{"restore(1) B", "restore(1) A", "redo A", "redo B"}));
  // Exchanges: a second round trip gives the same.
  ASSERT_TRUE(hold.Undo());
  EXPECT_EQ(a, 1);
}

TEST_F(HoldTest, StepsUndoNewestFirst) {
  for (int v : {10, 20}) {
    hold.Begin();
    Edit("A", a, v);
    hold.Accept(("set " + std::to_string(v)).c_str());
    hold.End();
  }
  EXPECT_EQ(hold.UndoName(), "set 20");
  hold.Undo();
  EXPECT_EQ(a, 10);
  EXPECT_EQ(hold.UndoName(), "set 10");
  EXPECT_EQ(hold.RedoName(), "set 20");
}

// The history list and the saved-state check read these: names in order, and a serial that
// comes back with undo and redo but never names a state that was left behind.
TEST_F(HoldTest, HistoryNamesAndStateSerial) {
  EXPECT_EQ(hold.StateSerial(), 0u);
  for (const char* name : {"Create", "Move", "Rotate"}) {
    hold.Begin();
    Edit(name, a, a + 1);
    hold.Accept(name);
  }
  const uint64_t afterThree = hold.StateSerial();
  ASSERT_TRUE(hold.Undo());
  ASSERT_TRUE(hold.Undo());
  EXPECT_EQ(hold.UndoNames(), (std::vector<std::string>{"Create"}));
  EXPECT_EQ(hold.RedoNames(), (std::vector<std::string>{"Move", "Rotate"}));
  const uint64_t afterOne = hold.StateSerial();
  ASSERT_TRUE(hold.Redo());
  ASSERT_TRUE(hold.Redo());
  EXPECT_EQ(hold.StateSerial(), afterThree);
  ASSERT_TRUE(hold.Undo());
  ASSERT_TRUE(hold.Undo());
  EXPECT_EQ(hold.StateSerial(), afterOne);
  // As deep as before, but another state.
  for (const char* name : {"Scale", "Delete"}) {
    hold.Begin();
    Edit(name, a, a + 1);
    hold.Accept(name);
  }
  EXPECT_EQ(hold.UndoDepth(), 3);
  EXPECT_NE(hold.StateSerial(), afterThree);
  EXPECT_TRUE(hold.RedoNames().empty());
}

TEST_F(HoldTest, NothingToUndoOrRedo) {
  EXPECT_FALSE(hold.Undo());
  EXPECT_FALSE(hold.Redo());
  EXPECT_EQ(hold.UndoName(), "");
}

TEST_F(HoldTest, NoUndoWhileAHoldIsOpen) {
  hold.Begin();
  Edit("A", a, 10);
  hold.Accept("first");
  hold.Begin();
  EXPECT_FALSE(hold.Undo());
  EXPECT_EQ(a, 10);
  hold.End();
  EXPECT_TRUE(hold.Undo());
}

TEST_F(HoldTest, CancelRestoresAtOnceAndMakesNoStep) {
  hold.Begin();
  Edit("A", a, 10);
  Edit("B", b, 20);
  hold.Cancel();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_FALSE(hold.Holding());
  EXPECT_EQ(hold.UndoDepth(), 0);
  // Restored newest first, then both deleted.
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(Events(log.begin(), log.begin() + 2), (Events{"restore(1) B", "restore(1) A"}));
  hold.End();  // after Cancel: nothing left to end
  EXPECT_EQ(log.size(), 4u);
}

TEST_F(HoldTest, EndWithoutAcceptDiscardsUnrestored) {
  hold.Begin();
  Edit("A", a, 10);
  hold.End();
  EXPECT_EQ(a, 10);
  EXPECT_EQ(hold.UndoDepth(), 0);
  EXPECT_EQ(log, (Events{"delete A"}));
}

TEST_F(HoldTest, EmptyHoldMakesNoStepAndKeepsRedo) {
  hold.Begin();
  Edit("A", a, 10);
  hold.Accept("first");
  hold.Undo();
  hold.Begin();
  hold.Accept("empty");
  hold.End();
  EXPECT_EQ(hold.UndoDepth(), 0);
  EXPECT_EQ(hold.RedoName(), "first");
}

TEST_F(HoldTest, NewStepClearsRedo) {
  hold.Begin();
  Edit("A", a, 10);
  hold.Accept("first");
  hold.Undo();
  log.clear();
  hold.Begin();
  Edit("B", b, 20);
  hold.Accept("second");
  EXPECT_EQ(hold.RedoDepth(), 0);
  EXPECT_EQ(log, (Events{"endhold B", "delete A"}));
}

TEST_F(HoldTest, NestedHoldsMakeOneOuterStep) {
  hold.Begin();
  Edit("A", a, 10);
  hold.Begin();  // a caller that begins only when no hold is open would not; nesting still holds
  Edit("B", b, 20);
  hold.Accept("inner");
  hold.End();
  EXPECT_TRUE(hold.Holding());
  EXPECT_EQ(hold.UndoDepth(), 0);
  hold.Accept("outer");
  hold.End();
  EXPECT_FALSE(hold.Holding());
  EXPECT_EQ(hold.UndoName(), "outer");
  hold.Undo();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
}

TEST_F(HoldTest, InnerCancelTakesBackOnlyItsOwnRecords) {
  hold.Begin();
  Edit("A", a, 10);
  hold.Begin();
  Edit("B", b, 20);
  hold.Cancel();
  hold.End();
  EXPECT_EQ(b, 2);
  EXPECT_EQ(a, 10);
  EXPECT_TRUE(hold.Holding());
  hold.Accept("outer");
  EXPECT_EQ(hold.UndoName(), "outer");
  log.clear();
  hold.Undo();
  EXPECT_EQ(log, (Events{"restore(1) A"}));
}

TEST_F(HoldTest, PutOutsideAHoldDeletesTheRecord) {
  Edit("A", a, 10);
  EXPECT_EQ(log, (Events{"delete A"}));
  EXPECT_EQ(hold.UndoDepth(), 0);
}

// A restore that reaches code which records its own edits must not start a step inside the
// one being undone.
TEST_F(HoldTest, RecordsMadeWhileRestoringAreDropped) {
  class Reentrant : public SwapRecord {
   public:
    Reentrant(Events& log, Hold& hold, int& target, int& other)
        : SwapRecord(log, "R", target, target), log(log), hold(hold), other(other) {}
    void Restore(int isUndo) override {
      SwapRecord::Restore(isUndo);
      EXPECT_FALSE(hold.Holding());
      hold.Begin();
      hold.Put(new SwapRecord(log, "inner", other, other));
      other = 99;
      hold.Accept("inner");
      hold.End();
    }

   private:
    Events& log;
    Hold& hold;
    int& other;
  };
  hold.Begin();
  hold.Put(new Reentrant(log, hold, a, b));
  a = 10;
  hold.Accept("outer");
  hold.Undo();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(hold.UndoDepth(), 0);
  EXPECT_EQ(hold.RedoName(), "outer");
  EXPECT_NE(std::find(log.begin(), log.end(), "delete inner"), log.end());
}

TEST_F(HoldTest, ClearStacksDeletesEveryStep) {
  hold.Begin();
  Edit("A", a, 10);
  hold.Accept("first");
  hold.Begin();
  Edit("B", b, 20);
  hold.Accept("second");
  hold.Undo();
  log.clear();
  hold.ClearStacks();
  EXPECT_EQ(hold.UndoDepth(), 0);
  EXPECT_EQ(hold.RedoDepth(), 0);
  EXPECT_EQ(log.size(), 2u);
}

// Matches the records whose name is one of names.
std::function<bool(RestoreObj*)> Named(std::vector<std::string> names) {
  return [names](RestoreObj* r) {
    auto* s = dynamic_cast<SwapRecord*>(r);
    return s != nullptr && std::find(names.begin(), names.end(), s->Name()) != names.end();
  };
}

bool Logged(const Events& log, const std::string& event) {
  return std::find(log.begin(), log.end(), event) != log.end();
}

TEST_F(HoldTest, PurgeDeletesMatchesFromEveryStepAndDropsEmptiedSteps) {
  int c = 3;
  for (const char* step : {"first", "second", "third"}) {
    hold.Begin();
    if (std::string(step) != "third") Edit(std::string("A ") + step, a, a + 10);
    if (std::string(step) != "first") Edit(std::string("B ") + step, b, b + 10);
    if (std::string(step) == "third") Edit("C", c, 30);
    hold.Accept(step);
  }
  hold.Undo();  // third, onto the redo stack
  log.clear();
  hold.Purge(Named({"A first", "A second", "B third", "C"}));
  EXPECT_EQ(log, (Events{"delete A first", "delete A second", "delete B third", "delete C"}));
  EXPECT_EQ(hold.UndoDepth(), 1);
  EXPECT_EQ(hold.UndoName(), "second");
  EXPECT_EQ(hold.RedoDepth(), 0) << "the step left empty goes";
  log.clear();
  ASSERT_TRUE(hold.Undo());
  EXPECT_EQ(log, (Events{"restore(1) B second"}));
  EXPECT_FALSE(hold.Undo());
}

// A record whose going takes other records with it, as one that owns what they point at does.
class PurgingRecord : public RestoreObj {
 public:
  PurgingRecord(Hold& h, Events& l, std::vector<std::string> n)
      : hold(h), log(l), names(std::move(n)) {}
  ~PurgingRecord() override {
    log.push_back("delete purger");
    hold.Purge(Named(names));
  }
  void Restore(int) override {}
  void Redo() override {}

 private:
  Hold& hold;
  Events& log;
  std::vector<std::string> names;
};

TEST_F(HoldTest, ARecordThatPurgesAsItGoesLeavesTheStacksSound) {
  // Cleared stacks and a redo stack cleared by a new step, with records the purge matches in
  // another step and before the purging one in its own; each is deleted exactly once.
  for (bool clear : {true, false}) {
    SCOPED_TRACE(clear ? "ClearStacks" : "a new step clears redo");
    log.clear();
    hold.Begin();
    Edit("A", a, 10);
    hold.Accept("first");
    hold.Begin();
    Edit("B", b, 20);
    hold.Put(new PurgingRecord(hold, log, {"A", "B"}));
    hold.Accept("second");
    ASSERT_TRUE(hold.Undo());
    if (!clear) {
      ASSERT_TRUE(hold.Undo());
    }
    log.clear();
    if (clear) {
      hold.ClearStacks();
    } else {
      hold.Begin();
      Edit("C", a, 30);
      hold.Accept("third");
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete A"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete B"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "delete purger"), 1);
    EXPECT_EQ(hold.RedoDepth(), 0);
    if (clear) {
      EXPECT_EQ(hold.UndoDepth(), 0);
    }
    hold.ClearStacks();
  }
}

TEST_F(HoldTest, PurgeInAnOpenHoldKeepsItsLevels) {
  int c = 3, d = 4;
  hold.Begin();
  Edit("A", a, 10);
  Edit("B", b, 20);
  hold.Begin();
  Edit("C", c, 30);
  Edit("D", d, 40);
  hold.Purge(Named({"A", "C"}));
  log.clear();
  hold.Cancel();  // the inner level: D alone now
  EXPECT_EQ(log, (Events{"restore(1) D", "delete D"}));
  EXPECT_EQ(b, 20);
  hold.Accept("outer");
  log.clear();
  ASSERT_TRUE(hold.Undo());
  EXPECT_EQ(log, (Events{"restore(1) B"}));
  EXPECT_EQ(a, 10) << "a purged record never runs";
}

// A record whose restore deletes what it and an older record of its step point at: the run
// goes on without them, and they are deleted once it is through.
TEST_F(HoldTest, PurgeWhileAStepRunsDefersTheDeletes) {
  class Deleting : public SwapRecord {
   public:
    Deleting(Events& log, Hold& hold, int& target)
        : SwapRecord(log, "K", target, target), hold(hold) {}
    void Restore(int isUndo) override {
      SwapRecord::Restore(isUndo);
      hold.Purge(Named({"A", "K"}));
    }

   private:
    Hold& hold;
  };
  struct Case {
    const char* name;
    bool cancel;
  };
  for (const Case& c : {Case{"undo", false}, Case{"cancel", true}}) {
    SCOPED_TRACE(c.name);
    int k = 0;
    hold.ClearStacks();
    hold.Begin();
    Edit("A", a, 10);
    hold.Put(new Deleting(log, hold, k));
    Edit("B", b, 20);
    if (!c.cancel) hold.Accept("step");
    log.clear();
    if (c.cancel) {
      hold.Cancel();
    } else {
      ASSERT_TRUE(hold.Undo());
    }
    const Events ran(log.begin(), log.begin() + 2);
    EXPECT_EQ(ran, (Events{"restore(1) B", "restore(1) K"}));
    EXPECT_FALSE(Logged(log, "restore(1) A"));
    EXPECT_TRUE(Logged(log, "delete A"));
    EXPECT_TRUE(Logged(log, "delete K"));
    if (!c.cancel) {
      EXPECT_EQ(hold.RedoName(), "step");
      log.clear();
      ASSERT_TRUE(hold.Redo());
      EXPECT_EQ(log, (Events{"redo B"}));
    }
    a = 1;
    b = 2;
  }
}

TEST(RestoreObjTest, DefaultsOfTheOptionalOperations) {
  class Plain : public RestoreObj {
   public:
    void Restore(int) override {}
    void Redo() override {}
  } plain;
  EXPECT_EQ(plain.Description(), "---");
  EXPECT_EQ(plain.Execute(0, 1, 2, 3), -1);
  plain.EndHold();
}

}  // namespace
