// Undo records of the stage's own edits of the scene: the selection, a creation and a binding
// to a space warp. Undo and redo of a creation or a binding bring back the same node and the
// same modifier, so the steps recorded after them, which point at those, stay good.
#pragma once

#include <vector>

#include "host/hold.h"

class INode;
class Modifier;
class ServeSession;

// Puts one list of selected node ids back; redo puts the other.
RestoreObj* NewSelectRestore(ServeSession* session, std::vector<int> before,
                             std::vector<int> after);
// The node made by a creation: undo takes it out of the scene, redo puts it back. While it is
// out the record owns it, and deletes it when the record goes.
RestoreObj* NewCreateRestore(ServeSession* session, INode* node);
// Node's binding whose modifier is mod: undo unbinds it, keeping the modifier, redo binds the
// same modifier again.
RestoreObj* NewBindRestore(ServeSession* session, INode* node, Modifier* mod);
