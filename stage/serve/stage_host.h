// The stage's own windows on the window layer and the editing interface a module's panel is
// given: a frame covering the screen, the command panel the rollup pages stack in and one
// viewport window per camera, laid out where the browser draws those areas. It also keeps
// which modifier's panel is open, so that panel is closed before its modifier can go (another
// file opened, the stage stopping). Everything here runs on the UI thread.
#pragma once

#include <memory>
#include <string>

#include "host/window/host_interface.h"
#include "stage/serve/stage_modes.h"

class INode;
class Modifier;
class ServeSession;
class ViewExp;

class StageHost {
 public:
  explicit StageHost(ServeSession& session);
  // Closes an open panel first: the module must hear EndEditParams while it is still loaded.
  ~StageHost();
  StageHost(const StageHost&) = delete;
  StageHost& operator=(const StageHost&) = delete;

  HostInterface& Interface() { return ip; }

  // Screen pixels of the command panel's page area and of viewport 0, as the page lays them
  // out; false, with error, for a rectangle off the screen or too small.
  bool Layout(int width, int height, const RECT& panelRect, const RECT& viewportRect,
              std::string& error);

  // Opens the panel of node's newest space warp modifier (the top of its stack) (closing the one
  // open before); none, or a node without a modifier, only closes. False, with error, when node has
  // nothing to edit.
  bool Modify(INode* node, std::string& error);
  void ClosePanel();
  INode* EditNode() const { return editNode; }
  Modifier* EditModifier() const { return editMod; }

  // The window of viewport id (the session's camera of that number), or none.
  HWND ViewportWindow(int id) const { return id == 0 ? viewport : nullptr; }
  // Gives every viewport's view the session's camera of it, so that what a command mode hit
  // tests or places is what the browser shows. Before any mouse input reaches a viewport.
  void SyncViews();
  StageModes& Modes() { return *modes; }

 private:
  ServeSession& session;
  HostInterface ip;
  HWND frame = nullptr;
  HWND viewport = nullptr;
  std::unique_ptr<StageModes> modes;
  INode* editNode = nullptr;
  Modifier* editMod = nullptr;
};
