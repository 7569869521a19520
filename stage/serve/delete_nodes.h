// Deleting nodes as the user does it: one undo step, "Delete", whose undo brings back the same
// nodes under the same parents, with the same children and selection.
#pragma once

#include <string>
#include <vector>

class INode;
class ServeSession;

// Takes nodes out of the scene; a child of a deleted node that is not deleted itself moves to
// the nearest parent that stays, keeping where it stands at the current time. False, with
// error and nothing changed, when nodes is empty.
bool DeleteNodes(ServeSession& session, const std::vector<INode*>& nodes, std::string& error);
