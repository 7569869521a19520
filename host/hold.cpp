/*
 * Collects undo records in one flat list while levels are open, noting where each level starts,
 * and passes whole steps between an undo and a redo stack. Cancel, Undo and Redo run records with
 * restoring set, which turns Begin, Accept, End and further runs into no-ops and makes Put delete
 * what it gets. Purge may arrive in the middle of such a run: it blanks entries of the running
 * list, and FinishRun deletes those records and closes the gaps afterwards.
 */
#include "host/hold.h"

#include <algorithm>
#include <cstddef>

#include "host/animatable.h"

Hold theHold;

namespace {

// Closes the gaps a purge left in records; marks into records move down with what they mark.
void Compact(std::vector<RestoreObj*>& records, std::vector<size_t>* marks) {
  // Maps each old index to its new one: for A, null, B it holds 0, 1, 1, 2, so a mark at 2 moves
  // to 1.
  std::vector<size_t> moved(records.size() + 1);
  size_t out = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    moved[i] = out;
    if (records[i] != nullptr) records[out++] = records[i];
  }
  // A level that has no records yet has its mark at the old size, hence the extra entry.
  moved[records.size()] = out;
  if (marks != nullptr) {
    for (size_t& m : *marks) m = moved[m];
  }
  records.resize(out);
}

}  // namespace

Hold::~Hold() {
  Delete(pending);
  ClearStacks();
}

void Hold::Delete(std::vector<RestoreObj*>& records, size_t from) {
  // Out of the list before they go: a record's destructor may delete what other records point
  // at, and the purge that follows must not find these again.
  std::vector<RestoreObj*> doomed(records.begin() + static_cast<std::ptrdiff_t>(from), records.end());
  records.resize(from);
  for (RestoreObj* r : doomed) delete r;
}

int Hold::Holding() const { return !marks.empty() && !restoring ? 1 : 0; }

void Hold::Begin() {
  // Code run by a restore must not start steps of its own inside the one being restored.
  if (restoring) return;
  marks.push_back(pending.size());
  justClosed = false;
}

void Hold::Put(RestoreObj* rec) {
  if (rec == nullptr) return;
  if (!Holding()) {
    delete rec;
    return;
  }
  pending.push_back(rec);
}

void Hold::Accept(const char* name) {
  if (restoring || marks.empty()) return;
  // Dropping the mark is all an inner Accept does: with marks 0 and 2, the records from 2 on now
  // belong to the level that began at 0.
  marks.pop_back();
  justClosed = true;
  if (!marks.empty() || pending.empty()) return;
  // No level is open by now, so a record put from EndHold is deleted and cannot grow the list
  // being walked.
  for (RestoreObj* r : pending) r->EndHold();
  // The first step gets serial 1, which leaves 0 to mean an empty undo stack.
  Step step{name != nullptr ? name : "", std::move(pending), ++lastSerial};
  pending.clear();
  undoStack.push_back(std::move(step));
  std::vector<Step> doomed = std::move(redoStack);
  redoStack.clear();
  for (Step& s : doomed) Delete(s.records);
}

void Hold::Cancel() {
  if (restoring || marks.empty()) return;
  const size_t from = marks.back();
  marks.pop_back();
  justClosed = true;
  restoring = true;
  running = &pending;
  for (size_t i = pending.size(); i > from; --i) {
    // Null when a record run earlier purged this one.
    if (RestoreObj* r = pending[i - 1]) r->Restore(TRUE);
  }
  running = nullptr;
  restoring = false;
  // Must precede FinishRun, whose compaction shifts indices: with from at 2 and record 0 purged,
  // compacting first would leave one cancelled record behind.
  Delete(pending, from);
  FinishRun(pending);
}

void Hold::End() {
  if (restoring) return;
  if (justClosed) {
    // Swallows just this End, so in a nested hold it does not close the enclosing level.
    justClosed = false;
    return;
  }
  if (marks.empty()) return;
  const size_t from = marks.back();
  marks.pop_back();
  Delete(pending, from);
}

bool Hold::Undo() {
  if (restoring || !marks.empty() || undoStack.empty()) return false;
  Step step = std::move(undoStack.back());
  undoStack.pop_back();
  restoring = true;
  running = &step.records;
  for (size_t i = step.records.size(); i > 0; --i) {
    if (RestoreObj* r = step.records[i - 1]) r->Restore(1);
  }
  running = nullptr;
  restoring = false;
  FinishRun(step.records);
  // The step keeps its serial as it changes stacks, so a redo brings back the same StateSerial.
  if (!step.records.empty()) redoStack.push_back(std::move(step));
  return true;
}

bool Hold::Redo() {
  if (restoring || !marks.empty() || redoStack.empty()) return false;
  Step step = std::move(redoStack.back());
  redoStack.pop_back();
  restoring = true;
  running = &step.records;
  for (size_t i = 0; i < step.records.size(); ++i) {
    if (RestoreObj* r = step.records[i]) r->Redo();
  }
  running = nullptr;
  restoring = false;
  FinishRun(step.records);
  if (!step.records.empty()) undoStack.push_back(std::move(step));
  return true;
}

std::string Hold::UndoName() const { return undoStack.empty() ? "" : undoStack.back().name; }

std::string Hold::RedoName() const { return redoStack.empty() ? "" : redoStack.back().name; }

std::vector<std::string> Hold::UndoNames() const {
  std::vector<std::string> out;
  for (const Step& s : undoStack) out.push_back(s.name);
  return out;
}

std::vector<std::string> Hold::RedoNames() const {
  std::vector<std::string> out;
  // The back of the redo stack is the next step to redo, so it is listed from there.
  for (auto it = redoStack.rbegin(); it != redoStack.rend(); ++it) out.push_back(it->name);
  return out;
}

void Hold::ClearStacks() {
  std::vector<Step> doomed = std::move(undoStack);
  for (Step& s : redoStack) doomed.push_back(std::move(s));
  undoStack.clear();
  redoStack.clear();
  for (Step& s : doomed) Delete(s.records);
}

void Hold::Purge(const std::function<bool(RestoreObj*)>& matches) {
  auto sweep = [&](std::vector<RestoreObj*>& records) {
    for (RestoreObj*& r : records) {
      if (r == nullptr || !matches(r)) continue;
      if (&records == running) {
        purgedWhileRunning.push_back(r);
      } else {
        delete r;
      }
      r = nullptr;
    }
    // A running list keeps its length, as the loop running it goes by index.
    if (&records != running) Compact(records, &records == &pending ? &marks : nullptr);
  };
  sweep(pending);
  // A step being undone or redone is on neither stack, so it is reached only here; a cancel runs
  // pending, which has just been swept.
  if (running != nullptr && running != &pending) sweep(*running);
  for (std::vector<Step>* stack : {&undoStack, &redoStack}) {
    for (Step& step : *stack) sweep(step.records);
    stack->erase(std::remove_if(stack->begin(), stack->end(),
                                [](const Step& step) { return step.records.empty(); }),
                 stack->end());
  }
}

// Callers reset running first, so a Purge from a destructor here cannot append to the list being
// walked.
void Hold::FinishRun(std::vector<RestoreObj*>& records) {
  for (RestoreObj* r : purgedWhileRunning) delete r;
  purgedWhileRunning.clear();
  Compact(records, &records == &pending ? &marks : nullptr);
}
