// IPropertyPage: the about page, dialog 203 titled by string 103. It has no
// controls that change anything, so it stays clean unless a command with
// notification code 0 reaches it; Apply has nothing to save. Where the
// system has no dialogs, the window methods answer E_NOTIMPL and the rest
// behaves as on Windows. Nothing is reported to the host's error log.
#include <cstring>
#include <new>
#include <vector>

#include "platform/dialog.h"
#include "resources/about_page.h"
#include "host/addin.h"
#include "host/com_guard.h"

namespace tavrel::host {

namespace {

// PROPPAGEINFO strings: at most this many characters.
constexpr std::size_t kPageStringLength = 259;
// PROPPAGESTATUS_DIRTY | PROPPAGESTATUS_VALIDATE, and nothing.
constexpr DWORD kStatusDirty = 3;
constexpr DWORD kStatusClean = 0;

bool IsKeyboardMessage(UINT message) { return message >= 0x100 && message <= 0x108; }
bool IsMouseMessage(UINT message) { return message >= 0x200 && message <= 0x209; }

platform::OleString PageString(UINT id) {
  return id ? platform::ModuleString(id, kPageStringLength) : platform::OleString();
}

// A copy the caller frees with CoTaskMemFree; null when memory runs out.
LPOLESTR TaskMemString(const platform::OleString& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(OLECHAR);
  auto* copy = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (copy) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

void SetDirty(AddIn& page, bool dirty) {
  if (page.pageDirty == dirty) return;
  page.pageDirty = dirty;
  if (page.pageSite) page.pageSite->OnStatusChange(dirty ? kStatusDirty : kStatusClean);
}

void OnPageEvent(void* context, platform::DialogEvent event) {
  AddIn& page = *static_cast<AddIn*>(context);
  switch (event) {
    case platform::DialogEvent::Initialised:
      SetDirty(page, false);
      // Told again even when it was clean already: the site learns the
      // fresh page's state.
      if (page.pageSite) page.pageSite->OnStatusChange(kStatusClean);
      break;
    case platform::DialogEvent::Command:
      SetDirty(page, true);
      break;
  }
}

}  // namespace

HRESULT AddIn::SetPageSite(IPropertyPageSite* pPageSite) {
  if (pPageSite) {
    if (pageSite) return E_UNEXPECTED;
    pPageSite->AddRef();
    pageSite = pPageSite;
    return S_OK;
  }
  if (pageSite) pageSite->Release();
  pageSite = nullptr;
  return S_OK;
}

HRESULT AddIn::Activate(HWND hWndParent, LPCRECT pRect, BOOL) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    if (!platform::kHasDialogs) return E_NOTIMPL;
    if (!pRect) return E_POINTER;
    // A second Activate replaces the page rather than leaking the first.
    Deactivate();
    pageWindow = platform::CreateChildDialog(TAVREL_IDD_ABOUT_PAGE, hWndParent, OnPageEvent, this);
    if (!pageWindow) return E_FAIL;
    Move(pRect);
    pageSize = SIZE{pRect->right - pRect->left, pRect->bottom - pRect->top};
    return S_OK;
  });
}

HRESULT AddIn::Deactivate() {
  if (pageWindow) platform::DestroyDialog(pageWindow);
  pageWindow = nullptr;
  return S_OK;
}

HRESULT AddIn::GetPageInfo(PROPPAGEINFO* pPageInfo) {
  return GuardedCall(E_OUTOFMEMORY, [&]() -> HRESULT {
    if (!pPageInfo) return E_POINTER;
    SIZE size{0, 0};
    if (!platform::DialogPixelSize(TAVREL_IDD_ABOUT_PAGE, size)) return E_UNEXPECTED;
    LPOLESTR title = TaskMemString(PageString(titleStringId));
    LPOLESTR doc = TaskMemString(PageString(docStringId));
    LPOLESTR helpFile = TaskMemString(PageString(helpFileStringId));
    if (!title || !doc || !helpFile) {
      CoTaskMemFree(title);
      CoTaskMemFree(doc);
      CoTaskMemFree(helpFile);
      return E_OUTOFMEMORY;
    }
    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    pPageInfo->size = size;
    pPageInfo->pszDocString = doc;
    pPageInfo->pszHelpFile = helpFile;
    pPageInfo->dwHelpContext = helpContext;
    return S_OK;
  });
}

HRESULT AddIn::SetObjects(ULONG cObjects, IUnknown** ppUnk) {
  return GuardedCall(E_OUTOFMEMORY, [&]() -> HRESULT {
    // What is held goes first: a frame clears the page with (0, NULL), and a
    // held reference to this very object would otherwise keep it alive.
    if (!ppUnk) {
      ReleasePageObjects();
      return E_POINTER;
    }
    std::vector<IUnknown*> held;
    const bool allocated = [&] {
      try {
        held.reserve(cObjects);
        return true;
      } catch (const std::bad_alloc&) {
        return false;
      }
    }();
    ReleasePageObjects();
    if (!allocated) return E_OUTOFMEMORY;
    for (ULONG i = 0; i < cObjects; ++i) {
      if (ppUnk[i]) ppUnk[i]->AddRef();
      held.push_back(ppUnk[i]);
    }
    pageObjects.swap(held);
    return S_OK;
  });
}

void AddIn::ReleasePageObjects() {
  // Emptied before the releases: one of them may be the last reference to
  // an object that reaches back into this page.
  std::vector<IUnknown*> released;
  released.swap(pageObjects);
  for (IUnknown* object : released)
    if (object) object->Release();
}

HRESULT AddIn::Show(UINT nCmdShow) {
  if (!platform::kHasDialogs) return E_NOTIMPL;
  if (!pageWindow) return E_UNEXPECTED;
  platform::ShowDialog(pageWindow, nCmdShow);
  return S_OK;
}

HRESULT AddIn::Move(LPCRECT pRect) {
  if (!platform::kHasDialogs) return E_NOTIMPL;
  if (!pageWindow) return E_UNEXPECTED;
  if (!pRect) return E_POINTER;
  platform::MoveDialog(pageWindow, *pRect);
  return S_OK;
}

HRESULT AddIn::IsPageDirty() { return pageDirty ? S_OK : S_FALSE; }

HRESULT AddIn::Apply() { return S_OK; }

HRESULT AddIn::Help(LPCOLESTR pszHelpDir) {
  return GuardedCall(E_FAIL, [&]() -> HRESULT {
    if (!platform::kHasDialogs) return E_NOTIMPL;
    platform::OleString path = pszHelpDir ? platform::OleString(pszHelpDir) : platform::OleString();
    path += OLECHAR('\\');
    path += PageString(helpFileStringId);
    platform::ShowContextHelp(pageWindow, path);
    return S_OK;
  });
}

HRESULT AddIn::TranslateAccelerator(MSG* pMsg) {
  if (!platform::kHasDialogs) return E_NOTIMPL;
  if (!pMsg) return E_POINTER;
  if (!IsKeyboardMessage(pMsg->message) && !IsMouseMessage(pMsg->message)) return S_FALSE;
  return pageWindow && platform::DialogMessage(pageWindow, *pMsg) ? S_OK : S_FALSE;
}

}  // namespace tavrel::host
