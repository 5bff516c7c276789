#pragma once
// The program's pet windows as the X server sees them, for tests that run the real program. Include
// it last: Xlib's macros (None, Bool, Status) break headers that follow it.
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace tumbleden::testing {

struct PetWindowSeen {
  Window id = 0;
  int x = 0, y = 0, w = 0, h = 0;  // on the screen
  bool override_redirect = false;
  int depth = 0;
  std::vector<XRectangle> input;  // the input shape, in window coordinates
};

// The viewable top-level windows titled "Tumbleden Pet", in stacking order from the bottom; through
// `d`, or a connection of its own when none is given.
inline std::vector<PetWindowSeen> pet_windows_on_screen(Display* d = nullptr) {
  std::vector<PetWindowSeen> out;
  Display* own = d ? nullptr : XOpenDisplay(nullptr);
  if (!d) d = own;
  if (!d) return out;
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned int n = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    for (unsigned int i = 0; i < n; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
      if (!XFetchName(d, children[i], &name) || !name) continue;
      const bool pet = std::string(name) == "Tumbleden Pet";
      XFree(name);
      if (!pet) continue;
      PetWindowSeen seen{children[i], a.x, a.y, a.width, a.height, a.override_redirect != 0, a.depth, {}};
      int count = 0, ordering = 0;
      if (XRectangle* rects = XShapeGetRectangles(d, children[i], ShapeInput, &count, &ordering)) {
        seen.input.assign(rects, rects + count);
        XFree(rects);
      }
      out.push_back(std::move(seen));
    }
    if (children) XFree(children);
  }
  if (own) XCloseDisplay(own);
  return out;
}

}  // namespace tumbleden::testing
