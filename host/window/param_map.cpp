// Parameter maps: a rollup page whose spinners show parameters of a block, and whose messages
// reach the module's dialog procedure with the current time.
#include <vector>

#include "host/iparamm.h"
#include "host/objparam.h"

namespace {

// The page holds a bare pointer to this object in DWLP_USER, so the map has to outlive its page.
class ParamMap final : public IParamMap {
 public:
  ParamMap(IObjParam* ip_, IParamArray* pa_, const ParamUIDesc* desc, int count)
      : ip(ip_), pa(pa_) {
    // The descriptors are copied, so the caller's array isn't needed after construction. A null
    // array gives a map without spinners.
    for (int i = 0; desc && i < count; ++i) descs.push_back(desc[i]);
  }

  void Invalidate() override {
    for (const ParamUIDesc& d : descs) ShowParam(d);
  }
  void SetParamBlock(IParamArray* p) override {
    pa = p;
    Invalidate();
  }
  void SetUserDlgProc(ParamMapUserDlgProc* proc) override {
    user = proc;
    // The page was initialised before this procedure was set, so it gets its own WM_INITDIALOG
    // here.
    if (user && IsWindow(page)) user->DlgProc(ip->GetTime(), this, page, WM_INITDIALOG, 0, 0);
  }
  ParamMapUserDlgProc* GetUserDlgProc() override { return user; }
  HWND GetHWnd() override { return page; }

  // The page's messages, from its dialog procedure.
  INT_PTR Message(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_INITDIALOG) {
      // Set before Bind, which looks up the controls through page. This runs inside AddRollupPage,
      // before CreateCPParamMap has the handle.
      page = hwnd;
      Bind();
      return TRUE;
    }
    // The block is updated before the user procedure runs, so that procedure already reads the new
    // value.
    if (msg == CC_SPINNER_CHANGE) StoreParam(LOWORD(wParam));
    // Tells DestroyCPParamMap that there is no page left to delete.
    if (msg == WM_DESTROY) page = nullptr;
    if (user) return user->DlgProc(ip->GetTime(), this, hwnd, msg, wParam, lParam);
    return FALSE;
  }

  IObjParam* ip;
  HWND page = nullptr;
  ParamMapUserDlgProc* user = nullptr;

 private:
  IParamBlock* Block() { return pa ? pa->GetParamBlock() : nullptr; }

  void Bind() {
    for (const ParamUIDesc& d : descs) {
      ISpinnerControl* spin = GetISpinner(GetDlgItem(page, d.idSpin));
      if (!spin) continue;  // the page has no such spinner
      spin->SetLimits(d.lowLim, d.highLim, FALSE);
      spin->SetScale(d.scale);
      spin->LinkToEdit(GetDlgItem(page, d.idEdit), d.spinType);
      ReleaseISpinner(spin);
      // Comes last, so the value arrives with limits, scale and edit field already in place.
      ShowParam(d);
    }
  }

  void ShowParam(const ParamUIDesc& d) {
    IParamBlock* block = Block();
    ISpinnerControl* spin = GetISpinner(GetDlgItem(page, d.idSpin));
    if (block && spin) {
      Interval valid = FOREVER;
      if (block->GetParameterType(d.index) == TYPE_FLOAT) {
        float v = 0;
        // FALSE suppresses the change notice, which would otherwise write the shown value straight
        // back to the block. If the read fails, the spinner keeps its old value.
        if (block->GetValue(d.index, ip->GetTime(), v, valid)) spin->SetValue(v, FALSE);
      } else {
        int v = 0;
        if (block->GetValue(d.index, ip->GetTime(), v, valid)) spin->SetValue(v, FALSE);
      }
    }
    ReleaseISpinner(spin);
  }

  void StoreParam(int spinnerId) {
    IParamBlock* block = Block();
    if (!block) return;
    for (const ParamUIDesc& d : descs) {
      if (d.idSpin != spinnerId) continue;
      ISpinnerControl* spin = GetISpinner(GetDlgItem(page, d.idSpin));
      if (!spin) return;
      if (block->GetParameterType(d.index) == TYPE_FLOAT)
        block->SetValue(d.index, ip->GetTime(), spin->GetFVal());
      else
        block->SetValue(d.index, ip->GetTime(), spin->GetIVal());
      ReleaseISpinner(spin);
      return;
    }
  }

  IParamArray* pa;
  std::vector<ParamUIDesc> descs;
};

INT_PTR MapDlgProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // lParam is the map passed to AddRollupPage. Messages that arrive before this one find no map
  // and return FALSE.
  if (msg == WM_INITDIALOG) SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
  auto* map = reinterpret_cast<ParamMap*>(GetWindowLongPtrA(hwnd, DWLP_USER));
  return map ? map->Message(hwnd, msg, wParam, lParam) : FALSE;
}

}  // namespace

IParamMap* CreateCPParamMap(ParamUIDesc* desc, int count, IParamArray* pa, IObjParam* ip,
                            HINSTANCE instance, LPCSTR dlgTemplate, LPCSTR title, DWORD /*flags*/) {
  if (!ip) return nullptr;
  auto* map = new ParamMap(ip, pa, desc, count);
  const HWND page =
      ip->AddRollupPage(instance, dlgTemplate, MapDlgProc, title, reinterpret_cast<LPARAM>(map));
  if (!page) {
    delete map;
    return nullptr;
  }
  map->page = page;
  return map;
}

void DestroyCPParamMap(IParamMap* map) {
  auto* m = static_cast<ParamMap*>(map);
  if (!m) return;
  // The page goes first, while map and user procedure still exist, because its closing messages
  // are routed through both.
  if (m->page && IsWindow(m->page)) m->ip->DeleteRollupPage(m->page);
  if (m->user) m->user->DeleteThis();
  delete m;
}
