// The select-by-name dialog: the host lists the scene's nodes by name, the user picks some,
// and the module's callback decides which nodes are offered and receives the chosen ones.
// IObjParam::DoHitByNameDialog runs it.
#pragma once

#include "host/tab.h"
#include "host/windows.h"

class INode;

// Queries in the host's order; each default is the host's own answer.
class HitByNameDlgCallback {
 public:
  // The dialog's caption; empty for the host's "Select by Name".
  virtual const char* dialogTitle() { return ""; }
  // The confirming button's text; empty for "Select".
  virtual const char* buttonText() { return ""; }
  // TRUE lets the user choose one node only.
  virtual BOOL singleSelect() { return FALSE; }
  virtual BOOL useFilter() { return TRUE; }
  // Nonzero lists node; asked once per node each time the dialog opens.
  virtual int filter(INode* /*node*/) { return TRUE; }
  // TRUE hands the chosen nodes to proc; FALSE lets the host select them itself.
  virtual BOOL useProc() { return TRUE; }
  // The chosen nodes, in the order the dialog lists them; empty when none was chosen.
  virtual void proc(INodeTab& /*nodeTab*/) {}
  virtual BOOL doCustomHilite() { return FALSE; }
  virtual BOOL doHilite(INode* /*node*/) { return FALSE; }
  virtual BOOL showHiddenAndFrozen() { return FALSE; }

 protected:
  ~HitByNameDlgCallback() = default;
};
