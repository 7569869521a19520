// The modifier's rollup panel: dialog 101 in the modify panel, driven by BonesDlgProc through
// the host's parameter map. It picks the bones, resets, copies and pastes their pose, opens the
// Bone Editor and the About box, chooses the shown bone, switches the vertex edit mode, and shows
// and sets the weight of the vertex last picked. One panel is open at a time for the module.
#pragma once

#include <cstdint>

#include "host/iparamm.h"
#include "host/objparam.h"

class Animatable;
class BonesModifier;
struct VertexAssignment;

// The edit context: what BeginEditParams was given, none while no panel is open.
extern IObjParam* editInterface;
extern BonesModifier* editModifier;
extern IParamMap* editParamMap;

// The page's dialog procedure, one instance for the module's lifetime; it is never freed.
class BonesDlgProc : public ParamMapUserDlgProc {
 public:
  // The page and the controls it writes to; none while the page does not exist.
  HWND dialogWindow = nullptr;
  HWND spinnerWindow = nullptr;      // 1496
  HWND editWindow = nullptr;         // 1490
  HWND weightLabelWindow = nullptr;  // 1016
  HWND infoTitleWindow = nullptr;    // 1020
  HWND infoLine0Window = nullptr;    // 1018
  HWND infoLine1Window = nullptr;    // 1019
  // The vertex and slot (0: bone0 and weight0, 1: bone1 and weight1) the spinner edits, -1 for
  // none; they index editModifier's table and mean something only while curVertex is not -1.
  int32_t curVertex = -1;
  int32_t curSlot = -1;

  // Sets the hooks through which the modifier opens and closes its panel and an undone vertex
  // edit shows itself here.
  BonesDlgProc();

  // Every message of the page, with the time the map passes along. Nonzero after About only.
  BOOL DlgProc(TimeValue t, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam,
               LPARAM lParam) override;
  // The map goes: the page is gone. The instance stays, and curVertex and curSlot keep their
  // values until the next page opens.
  void DeleteThis() override { dialogWindow = nullptr; }

  // The spinner's value; 0 while the page does not exist.
  float GetWeight();
  // Binds the spinner to slot of vertex and shows weight in it, or unbinds it for vertex -1.
  // Nothing at all while the page does not exist.
  void ShowWeight(int vertex, int slot, float weight);
  // The info title and the two lines for vertex, cleared for -1 and for a vertex the table does
  // not hold. Nothing while the page does not exist.
  void ShowVertexInfo(int vertex);
  // Writes the spinner's value into slot of entry; with Balance checked the other weight
  // becomes 1 minus it when the other slot holds a bone. No normalisation. The caller marks the
  // table changed.
  void ApplyWeight(VertexAssignment& entry, int slot);

 private:
  void InitPage(HWND hWnd);
  void ShowBoneCount();
  void PickBones(TimeValue t);
  void EditBones();
  void ShowBoneMenu();
  void WeightChanged();
};

// BeginEditParams: sets the edit context, runs the base's hook, and opens dialog 101 as a
// rollup page titled "Parameters" whose every control the dialog procedure drives.
void OpenBonesPanel(BonesModifier* mod, IObjParam* ip, ULONG flags, Animatable* prev);
// EndEditParams: runs the base's hook, closes the page, leaves the vertex edit mode and clears
// the edit context.
void CloseBonesPanel(BonesModifier* mod, IObjParam* ip, ULONG flags, Animatable* next);
