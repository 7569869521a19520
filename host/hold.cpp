#include "host/hold.h"

#include "host/animatable.h"

Hold theHold;

Hold::~Hold() {
  Delete(pending);
  ClearStacks();
}

void Hold::Delete(std::vector<RestoreObj*>& records, size_t from) {
  for (size_t i = from; i < records.size(); ++i) delete records[i];
  records.resize(from);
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
  marks.pop_back();
  justClosed = true;
  if (!marks.empty() || pending.empty()) return;
  for (RestoreObj* r : pending) r->EndHold();
  Step step{name != nullptr ? name : "", std::move(pending)};
  pending.clear();
  undoStack.push_back(std::move(step));
  for (Step& s : redoStack) Delete(s.records);
  redoStack.clear();
}

void Hold::Cancel() {
  if (restoring || marks.empty()) return;
  const size_t from = marks.back();
  marks.pop_back();
  justClosed = true;
  restoring = true;
  for (size_t i = pending.size(); i > from; --i) pending[i - 1]->Restore(TRUE);
  restoring = false;
  Delete(pending, from);
}

void Hold::End() {
  if (restoring) return;
  if (justClosed) {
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
  for (size_t i = step.records.size(); i > 0; --i) step.records[i - 1]->Restore(1);
  restoring = false;
  redoStack.push_back(std::move(step));
  return true;
}

bool Hold::Redo() {
  if (restoring || !marks.empty() || redoStack.empty()) return false;
  Step step = std::move(redoStack.back());
  redoStack.pop_back();
  restoring = true;
  for (RestoreObj* r : step.records) r->Redo();
  restoring = false;
  undoStack.push_back(std::move(step));
  return true;
}

std::string Hold::UndoName() const { return undoStack.empty() ? "" : undoStack.back().name; }

std::string Hold::RedoName() const { return redoStack.empty() ? "" : redoStack.back().name; }

void Hold::ClearStacks() {
  for (Step& s : undoStack) Delete(s.records);
  for (Step& s : redoStack) Delete(s.records);
  undoStack.clear();
  redoStack.clear();
}
