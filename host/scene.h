// Scene: the node tree under one root. The scene owns its nodes; a node goes when the scene
// deletes it or when the scene itself goes.
#pragma once

#include <vector>

#include "host/inode.h"

class Scene {
 public:
  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  INode* GetRootNode() const { return root; }
  // A new node under parent (the root when none), holding object (may be none) with a fresh
  // transform controller at the identity.
  INode* CreateNode(const char* name, Object* object = nullptr, INode* parent = nullptr);
  // Deletes node: its dependents hear that it goes, its children move to its parent keeping
  // their world transforms at time 0. The root and nodes of other scenes are refused.
  bool DeleteNode(INode* node);
  // Takes node out of the scene without deleting it, as undoing its creation does: whoever
  // took it owns it until it is attached to a node of the scene again (AttachChild) or deleted
  // (DeleteMe). Its dependents are not told. The root, nodes with children and nodes of other
  // scenes are refused.
  bool RemoveNode(INode* node);
  // Every node but the root, parents before children, children in the order they were attached.
  std::vector<INode*> Nodes() const;
  // The first node with that name in scene order, or none.
  INode* FindNode(const char* name) const;
  bool Contains(const INode* node) const;

 private:
  INode* root;
};
