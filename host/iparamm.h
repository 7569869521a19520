// Parameter maps: a rollup page in the command panel made from a module's dialog template,
// whose controls may be bound to parameters of a block, and whose messages go to the module's
// own dialog procedure together with the current time.
#pragma once

#include "host/custcont.h"
#include "host/paramblock.h"
#include "host/time.h"
#include "host/win.h"

class IObjParam;
class IParamMap;

// The module's dialog procedure for a map's page. SetUserDlgProc sends it WM_INITDIALOG; from
// then on it sees every message of the page. DeleteThis is called when the map goes.
class ParamMapUserDlgProc {
 public:
  // Answers nonzero for a message it handled.
  virtual BOOL DlgProc(TimeValue t, IParamMap* map, HWND hWnd, UINT msg, WPARAM wParam,
                       LPARAM lParam) = 0;
  virtual void DeleteThis() = 0;

 protected:
  ~ParamMapUserDlgProc() = default;
};

// The kinds of control a parameter can be bound to. Only spinners are bound here.
enum ControlType { TYPE_SPINNER = 0 };

// One binding: parameter index of the block, shown in spinner idSpin linked to edit idEdit,
// limited to lowLim .. highLim, dragged in steps of scale.
class ParamUIDesc {
 public:
  ParamUIDesc(int index_, EditSpinnerType spinType_, int idEdit_, int idSpin_, float lowLim_,
              float highLim_, float scale_)
      : index(index_),
        type(TYPE_SPINNER),
        spinType(spinType_),
        idEdit(idEdit_),
        idSpin(idSpin_),
        lowLim(lowLim_),
        highLim(highLim_),
        scale(scale_) {}

  int index;
  ControlType type;
  EditSpinnerType spinType;
  int idEdit;
  int idSpin;
  float lowLim;
  float highLim;
  float scale;
};

class IParamMap {
 public:
  // Shows every bound parameter's value at the current time again.
  virtual void Invalidate() = 0;
  virtual void SetParamBlock(IParamArray* pa) = 0;
  // Installs proc (none removes it) and sends it WM_INITDIALOG for the page.
  virtual void SetUserDlgProc(ParamMapUserDlgProc* proc = nullptr) = 0;
  virtual ParamMapUserDlgProc* GetUserDlgProc() = 0;
  // The page's window.
  virtual HWND GetHWnd() = 0;

 protected:
  ~IParamMap() = default;
};

// Makes a rollup page from template dlgTemplate of instance in ip's command panel, titled
// title, and binds count descriptions to the parameters of pa (none: nothing bound; a
// description whose controls are missing from the page is skipped). None when the page cannot
// be made. The map stays until DestroyCPParamMap.
IParamMap* CreateCPParamMap(ParamUIDesc* desc, int count, IParamArray* pa, IObjParam* ip,
                            HINSTANCE instance, LPCSTR dlgTemplate, LPCSTR title, DWORD flags);
// Removes the page, calls the user procedure's DeleteThis and frees the map.
void DestroyCPParamMap(IParamMap* map);
