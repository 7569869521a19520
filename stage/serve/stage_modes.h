// The stage's own viewport command modes: Select, the base of the editing interface's command
// mode stack that is always there, Create while a class is armed, and Bind to Space Warp. They
// get the viewport window's mouse cycles from the editing interface exactly as a module's mode
// does, so a click in the browser reaches whichever mode is on top. Every call runs on the UI
// thread.
#pragma once

#include <string>

#include "host/cmdmode.h"

class HostInterface;
class ServeSession;
class ViewCamera;
class ViewExp;

enum class StageModeKind { kSelect, kCreate, kBind };

class StageModes {
 public:
  // Pushes Select onto ip's stack, which must be empty; ip and session outlive the modes.
  StageModes(ServeSession& session, HostInterface& ip);
  ~StageModes();
  StageModes(const StageModes&) = delete;
  StageModes& operator=(const StageModes&) = delete;

  // Makes kind the active mode. Every mode above Select goes first, a module's included, as
  // choosing a tool ends whatever mode ran before it; leaving Create aborts an object half
  // made.
  void Use(StageModeKind kind);
  // "select", "create" or "bind" when one of the stage's modes is on top, "other" for any other
  // mode (a module's).
  const char* ActiveName();
  // The prompt line: what the active mode asks for, or what it did last.
  const std::string& Prompt() const { return prompt; }

  // The mode classes reach the stage through these.
  struct Context {
    ServeSession& session;
    HostInterface& ip;
    StageModes& modes;
    // The camera and view a viewport window shows; none for another window.
    const ViewCamera* CameraOf(HWND hwnd) const;
    ViewExp* ViewOf(HWND hwnd) const;
  };
  void SetPrompt(std::string text) { prompt = std::move(text); }

 private:
  class Mode;
  class SelectMode;
  class CreateMode;
  class BindMode;

  CommandMode* ModeFor(StageModeKind kind);

  Context context;
  SelectMode* select;
  CreateMode* create;
  BindMode* bind;
  std::string prompt;
};
