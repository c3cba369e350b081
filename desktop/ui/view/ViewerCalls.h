// The viewer exports the document view drives on input, paging and zoom,
// as one table: the library's own by default, recording stand-ins in tests.
#ifndef QEL_DESKTOP_UI_VIEWER_CALLS_H
#define QEL_DESKTOP_UI_VIEWER_CALLS_H

#include "viewer/include/VelinDLL.h"

namespace qel::desktop::ui {

struct ViewerCalls {
    decltype(&VelinDllPageCount) pageCount = &VelinDllPageCount;
    decltype(&VelinDllPageNo) pageNo = &VelinDllPageNo;
    decltype(&VelinDllToPage) toPage = &VelinDllToPage;
    decltype(&VelinDllGetCurrentDPI) currentDpi = &VelinDllGetCurrentDPI;
    decltype(&VelinDllHandleZoomTo) zoomTo = &VelinDllHandleZoomTo;
    decltype(&VelinDllHandleKey) handleKey = &VelinDllHandleKey;
    decltype(&VelinDllHandleMouse) handleMouse = &VelinDllHandleMouse;
    decltype(&VelinDllHandleMouseWheel) handleMouseWheel = &VelinDllHandleMouseWheel;
    decltype(&VelinDllHandleSize) handleSize = &VelinDllHandleSize;
};

} // namespace qel::desktop::ui

#endif
