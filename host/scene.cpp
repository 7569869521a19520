/*
 * Keeps a tree of nodes consistent through their parent and children links. Contains decides
 * membership by climbing to the root, and it guards the creating, deleting and removing methods
 * against nodes of another tree. Nodes flattens the tree in a fixed order, which FindNode searches
 * and the destructor walks backwards.
 */
#include "host/scene.h"

#include <cstring>

Scene::Scene() : root(new INode("Scene Root")) {
  root->isRoot = true;
  root->scene = this;
}

Scene::~Scene() {
  // Leaves first, so no node outlives its parent.
  std::vector<INode*> nodes = Nodes();
  for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
    (*it)->Detach();
    (*it)->DeleteMe();
  }
  root->DeleteMe();
}

INode* Scene::CreateNode(const char* name, Object* object, INode* parent) {
  if (parent == nullptr || !Contains(parent)) parent = root;
  INode* node = new INode(name);
  node->scene = this;
  node->SetTMController(new PRSControl());
  node->SetObjectRef(object);
  node->parent = parent;
  parent->children.push_back(node);
  return node;
}

bool Scene::DeleteNode(INode* node) {
  if (node == nullptr || node == root || !Contains(node)) return false;
  INode* parent = node->parent != nullptr ? node->parent : root;
  // A copy, because moving a child to the new parent changes node->children during the loop.
  std::vector<INode*> children = node->children;
  for (INode* c : children) parent->AttachChild(c, 1);
  node->Detach();
  node->DeleteMe();
  return true;
}

bool Scene::RemoveNode(INode* node) {
  if (node == nullptr || node == root || !Contains(node) || node->NumberOfChildren() > 0)
    return false;
  node->Detach();
  return true;
}

std::vector<INode*> Scene::Nodes() const {
  std::vector<INode*> out;
  // Children are pushed last first, so the stack pops them in attach order: a root with A and B, A
  // holding C, gives A, C, B.
  std::vector<INode*> work(root->children.rbegin(), root->children.rend());
  while (!work.empty()) {
    INode* n = work.back();
    work.pop_back();
    out.push_back(n);
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) work.push_back(*it);
  }
  return out;
}

INode* Scene::FindNode(const char* name) const {
  if (name == nullptr) return nullptr;
  for (INode* n : Nodes()) {
    if (std::strcmp(n->GetName(), name) == 0) return n;
  }
  return nullptr;
}

bool Scene::Contains(const INode* node) const {
  if (node == nullptr) return false;
  for (const INode* a = node; a != nullptr; a = a->parent) {
    if (a == root) return true;
  }
  return false;
}
