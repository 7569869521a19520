// The scene and screen API of `stage serve`. Each handler checks its request in full on the
// request thread, then does its work on the UI thread and answers from there, so a refused
// request changes nothing and the scene is only ever touched by one thread.
//
//   GET  /api/scene                    nodes, bones, meshes, selection, time, undo and redo names
//   POST /api/time {frame}             the current frame; answers the scene
//   GET  /api/mesh/ID/positions        evaluated world positions, little-endian float32 x, y, z
//   GET  /api/mesh/ID/faces            corners, little-endian uint32 a, b, c
//   GET  /api/cameras                  every viewport camera: size, view and projection
//   POST /api/cameras/ID {op, ...}     orbit, pan, zoom, resize or frame; answers the camera
//   POST /api/viewport/ID/mouse {events}  mouse input for a viewport window (viewport_api.h)
//   POST /api/mode {mode}              the stage's command mode: select or bind
//   POST /api/select {nodes}           the selection, by node ids
//   POST /api/undo, /api/redo          the newest step; answers the scene
//   POST /api/file/open {path}         replaces the scene with a scene file
//   POST /api/file/save {path?, confirm?}  saves (to path: save as); over a file that is no
//                                      scene file only with confirm: without it 409
//                                      {error: the question, confirm: true}
//   GET  /api/classes                  the public classes of the loaded modules by category
//   POST /api/create {class}           arms creation; POST /api/create/cancel disarms it
//   POST /api/bind {node, spaceWarp}   binds a node to a space warp
//   GET  /api/screen                   windows, controls, display lists, menus, cursor
//   POST /api/input {events}           input events for the window layer
//   POST /api/layout {width, height, panel, viewport}  where the page shows the command panel's
//                                      page area and the viewport, in screen pixels
//   POST /api/modify {node}            opens node's first modifier's panel (0: closes it)
//   Move, rotate, scale, Auto Key, keys, delete, history, the range, cylinder parameters,
//   standard views and the file dialog's folders: tools_api.cpp
#pragma once

#include <nlohmann/json.hpp>

namespace httplib {
class Server;
}
class StageHost;
class UIThread;
class ServeSession;

void RegisterApi(httplib::Server& server, UIThread& ui, ServeSession& session);
// The viewport routes, registered by RegisterApi.
void RegisterViewportApi(httplib::Server& server, UIThread& ui, ServeSession& session);
// The editing tools' routes (tools_api.cpp), registered by RegisterApi; CloseApi forgets their
// state (Auto Key, a drag under way) with the session it belonged to.
void RegisterToolsApi(httplib::Server& server, UIThread& ui, ServeSession& session);
void CloseToolsApi();
// What the routes share, on the UI thread: the stage's windows (made on first use) and the
// scene as the browser reads it.
StageHost& HostOf(ServeSession& session);
nlohmann::json SceneJson(ServeSession& session);
// What the editing tools add to the scene: Auto Key, whether it was modified, the undo
// history, the selection's keys and the cylinders' parameters.
void AddToolsJson(ServeSession& session, nlohmann::json& scene);
// Viewport camera id (which must exist) as the browser reads it.
nlohmann::json CameraJson(ServeSession& session, int id);
// Closes an open panel and takes the stage's windows down; on the UI thread, after it stopped
// and before the modules unload.
void CloseApi();
