// Undo: records of changes gathered while a hold is open, accepted as one named step on the
// undo stack. Undo runs a step's records backwards and moves it to the redo stack; redo runs
// them forwards and moves it back. The hold and its stacks own every record they are given.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/cstr.h"

using ULONG_PTR = uintptr_t;

class RestoreObj {
 public:
  // Records are deleted by the hold that owns them.
  virtual ~RestoreObj() = default;
  // Takes back the change; isUndo is nonzero for an undo, zero for a cancelled hold.
  virtual void Restore(int isUndo) = 0;
  virtual void Redo() = 0;
  // The bytes the record accounts for.
  virtual int Size() { return 1; }
  // Called once the record's hold is accepted, before it rests on the undo stack.
  virtual void EndHold() {}
  virtual CStr Description() { return CStr("---"); }
  virtual int Execute(int /*cmd*/, ULONG_PTR /*arg1*/ = 0, ULONG_PTR /*arg2*/ = 0,
                      ULONG_PTR /*arg3*/ = 0) {
    return -1;
  }
};

class Hold {
 public:
  Hold() = default;
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  // True while a hold is open (and no undo, redo or cancel is running its records).
  int Holding() const;
  // Opens a hold. Nested Begins open inner levels: each Accept, Cancel or End closes the
  // innermost, and only the outermost Accept makes a step.
  void Begin();
  // Hands rec to the open hold, which owns it from then on. Outside a hold, or while records
  // are being restored, rec is deleted at once.
  void Put(RestoreObj* rec);
  // Closes the innermost level keeping its records. At the outermost level they become one
  // undo step named name and the redo stack is cleared; a hold with no records makes no step.
  void Accept(const char* name);
  // Closes the innermost level and takes back its records at once, newest first, with
  // Restore(TRUE); then deletes them.
  void Cancel();
  // Ends the level just closed by Accept or Cancel (nothing more to do then); otherwise closes
  // the innermost open level and deletes its records unrestored, making no step.
  void End();

  // Undoes the newest step: false, and nothing done, when there is none, a hold is open or
  // records are being restored.
  bool Undo();
  // Redoes the newest undone step; false as Undo.
  bool Redo();
  // The names of the steps the next Undo and Redo would run, "" when there are none.
  std::string UndoName() const;
  std::string RedoName() const;
  // Every step's name, oldest first for undo, next to redo first for redo.
  std::vector<std::string> UndoNames() const;
  std::vector<std::string> RedoNames() const;
  // Names the state the stacks stand at: the number the newest undo step was given when it
  // was accepted (0 with none). Undo and redo move it back and forth; a new step gets a
  // number never given before, so a state once left is never named again.
  uint64_t StateSerial() const { return undoStack.empty() ? 0 : undoStack.back().serial; }
  int UndoDepth() const { return static_cast<int>(undoStack.size()); }
  int RedoDepth() const { return static_cast<int>(redoStack.size()); }
  // Deletes every step on both stacks; an open hold is left alone. A module clears the stacks
  // before it unloads, as its records' code goes with it.
  void ClearStacks();
  // Deletes every record that matches, wherever it is: the open hold (each level keeps the
  // rest of its records), every undo step and every redo step; a step left with no records
  // goes from its stack. Whoever deletes what records point at purges them first, so no later
  // undo reaches it. Records of a step being run (an undo, a redo, a cancel) are deleted once
  // it is through, as the caller may be one of them; until then none of them runs again.
  void Purge(const std::function<bool(RestoreObj*)>& matches);

 private:
  struct Step {
    std::string name;
    std::vector<RestoreObj*> records;
    uint64_t serial = 0;
  };
  static void Delete(std::vector<RestoreObj*>& records, size_t from = 0);
  // After a run: deletes the records purged from it and closes the gaps they left in records.
  void FinishRun(std::vector<RestoreObj*>& records);

  // Records of the open hold; level k began at marks[k].
  std::vector<RestoreObj*> pending;
  std::vector<size_t> marks;
  // Set by Accept and Cancel, cleared by Begin and End: the End that follows has nothing to do.
  bool justClosed = false;
  bool restoring = false;
  // The records being run while restoring is set, and those purged from them meanwhile.
  std::vector<RestoreObj*>* running = nullptr;
  std::vector<RestoreObj*> purgedWhileRunning;
  std::vector<Step> undoStack;
  std::vector<Step> redoStack;
  uint64_t lastSerial = 0;
};

// The one hold of the process, shared by the stage and every module.
extern Hold theHold;
