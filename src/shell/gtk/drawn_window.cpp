#include "shell/gtk/drawn_window.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>

namespace tumbleden::shell::gtk {
namespace {

// A picture kept by the X server: one ARGB32 pixmap, drawn with a server-side copy.
class XPicture final : public Picture {
 public:
  XPicture(cairo_surface_t* surface, int w, int h) : surface_(surface), w_(w), h_(h) {}
  ~XPicture() override { cairo_surface_destroy(surface_); }
  int width() const override { return w_; }
  int height() const override { return h_; }
  cairo_surface_t* surface() const { return surface_; }

 private:
  cairo_surface_t* surface_;
  int w_, h_;
};

// The surface new pictures are made like: the root window's, made once.
cairo_surface_t* root_surface() {
  static cairo_surface_t* root = [] () -> cairo_surface_t* {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return nullptr;
    GdkScreen* screen = gdk_display_get_default_screen(display);
    GdkWindow* window = gdk_screen_get_root_window(screen);
    GdkVisual* visual = gdk_screen_get_system_visual(screen);
    return cairo_xlib_surface_create(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window),
                                     gdk_x11_visual_get_xvisual(visual), 1, 1);
  }();
  return root;
}

// X keeps positions in 16 bits.
int coordinate(int v) { return std::clamp(v, -32768, 32767); }

short x_short(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }
unsigned short x_length(int v) { return static_cast<unsigned short>(std::clamp(v, 0, 65535)); }

}  // namespace

std::shared_ptr<const Picture> make_x_picture(const std::uint32_t* argb, int w, int h) {
  cairo_surface_t* root = root_surface();
  if (!root || w <= 0 || h <= 0) return nullptr;
  cairo_surface_t* pixmap = cairo_surface_create_similar(root, CAIRO_CONTENT_COLOR_ALPHA, w, h);
  // The words are only read: cairo copies them to the server.
  cairo_surface_t* image = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(argb)), CAIRO_FORMAT_ARGB32, w, h, w * 4);
  cairo_t* cr = cairo_create(pixmap);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(image);
  cairo_surface_flush(pixmap);
  return std::make_shared<XPicture>(pixmap, w, h);
}

GtkDrawnWindow::GtkDrawnWindow(const DrawnWindowOptions& o, std::function<void(GtkDrawnWindow*)> gone)
    : label_(o.label), gone_(std::move(gone)), w_(std::max(o.width, 1)), h_(std::max(o.height, 1)) {
  GdkScreen* screen = gdk_screen_get_default();
  GdkVisual* visual = screen ? gdk_screen_get_rgba_visual(screen) : nullptr;
  if (!visual && screen) visual = gdk_screen_get_system_visual(screen);
  GdkWindowAttr a{};
  a.title = const_cast<gchar*>(o.title.c_str());
  a.x = coordinate(o.x);
  a.y = coordinate(o.y);
  a.width = w_;
  a.height = h_;
  a.wclass = GDK_INPUT_OUTPUT;
  a.window_type = GDK_WINDOW_TEMP;  // override-redirect: no frame, no placing, no shadow
  a.visual = visual;
  // No structure events beyond what GDK needs itself: every move would wake the loop again.
  a.event_mask = GDK_EXPOSURE_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK |
                 GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK;
  window_ = gdk_window_new(nullptr, &a, GDK_WA_TITLE | GDK_WA_X | GDK_WA_Y | (visual ? GDK_WA_VISUAL : 0));
  gdk_window_set_title(window_, o.title.c_str());
  // Compositors that draw shadows leave drag images bare.
  gdk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DND);
  gdk_window_set_accept_focus(window_, FALSE);
  gdk_window_set_focus_on_map(window_, FALSE);
  gdk_window_set_skip_taskbar_hint(window_, TRUE);
  gdk_window_set_skip_pager_hint(window_, TRUE);
  g_object_set_data(G_OBJECT(window_), kDrawnKey, this);
  if (GDK_IS_X11_WINDOW(window_)) {
    surface_ = cairo_xlib_surface_create(GDK_WINDOW_XDISPLAY(window_), GDK_WINDOW_XID(window_),
                                         gdk_x11_visual_get_xvisual(gdk_window_get_visual(window_)), w_, h_);
  }
  // Exposures are answered here from the last layers, before GDK would paint over them.
  gdk_window_add_filter(window_, &GtkDrawnWindow::filter, this);
  // Clicks pass everywhere until the owner sets a shape.
  set_input_shape(std::vector<InputRect>{});
}

GdkFilterReturn GtkDrawnWindow::filter(GdkXEvent* native, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkDrawnWindow*>(data);
  const XEvent* x = static_cast<const XEvent*>(native);
  if (x->type == MapNotify) {
    // Mapped: GDK has what it needs to know, and the moves that follow need not come back.
    if (self->visible_ && x->xmap.window == GDK_WINDOW_XID(self->window_)) self->watch_structure(false);
    return GDK_FILTER_CONTINUE;
  }
  if (x->type != Expose) return GDK_FILTER_CONTINUE;
  // What the server exposed before the last paint reached it, that paint has covered (a new
  // outline set just before drawing the frame exposes the pixels it adds).
  if (x->xexpose.count == 0 && x->xexpose.serial >= self->painted_) self->paint();
  return GDK_FILTER_REMOVE;
}

// The window's own structure events (StructureNotifyMask, which GDK always asks for) come back
// for every move: while the window shows they are turned off, and on again before it is hidden
// or destroyed, since GDK learns of an unmap and lets go of a window from them.
void GtkDrawnWindow::watch_structure(bool on) {
  if (!window_ || !GDK_IS_X11_WINDOW(window_)) return;
  Display* d = GDK_WINDOW_XDISPLAY(window_);
  if (on) {
    if (structure_mask_) XSelectInput(d, GDK_WINDOW_XID(window_), structure_mask_);
    structure_mask_ = 0;
    return;
  }
  if (structure_mask_) return;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, GDK_WINDOW_XID(window_), &a) || !(a.your_event_mask & StructureNotifyMask)) return;
  structure_mask_ = a.your_event_mask;
  XSelectInput(d, GDK_WINDOW_XID(window_), structure_mask_ & ~StructureNotifyMask);
}

GtkDrawnWindow::~GtkDrawnWindow() { release(); }

void GtkDrawnWindow::release() {
  if (surface_) cairo_surface_destroy(surface_);
  surface_ = nullptr;
  layers_.clear();
  if (window_) {
    watch_structure(true);
    gdk_window_remove_filter(window_, &GtkDrawnWindow::filter, this);
    g_object_set_data(G_OBJECT(window_), kDrawnKey, nullptr);
    gdk_window_destroy(window_);
  }
  window_ = nullptr;
}

void GtkDrawnWindow::show() {
  if (!window_ || visible_) return;
  visible_ = true;
  gdk_window_show_unraised(window_);
  gdk_window_raise(window_);
  for (auto& f : map_handlers_) f();
}

void GtkDrawnWindow::hide() {
  if (!window_ || !visible_) return;
  visible_ = false;
  if (grabbed_) ungrab_pointer();
  watch_structure(true);
  gdk_window_hide(window_);
}

void GtkDrawnWindow::destroy() {
  if (!window_) return;
  if (grabbed_) ungrab_pointer();
  release();
  visible_ = false;
  if (gone_) {
    auto gone = std::move(gone_);
    gone(this);
  }
}

void GtkDrawnWindow::set_position(int x, int y) {
  if (!window_) return;
  if (!GDK_IS_X11_WINDOW(window_)) {
    gdk_window_move(window_, coordinate(x), coordinate(y));
    return;
  }
  // Straight to the server: GDK's move also queues a check of the pointer's crossings on the main
  // loop, one for each move of each pet. GDK knows the window's place from its events, not this.
  const int scale = gdk_window_get_scale_factor(window_);
  XMoveWindow(GDK_WINDOW_XDISPLAY(window_), GDK_WINDOW_XID(window_), coordinate(x * scale), coordinate(y * scale));
}

void GtkDrawnWindow::set_size(int width, int height) {
  if (!window_) return;
  w_ = std::max(width, 1);
  h_ = std::max(height, 1);
  gdk_window_resize(window_, w_, h_);
  if (surface_) cairo_xlib_surface_set_size(surface_, w_, h_);
}

void GtkDrawnWindow::move_resize(int x, int y, int width, int height) {
  if (!window_) return;
  w_ = std::max(width, 1);
  h_ = std::max(height, 1);
  gdk_window_move_resize(window_, coordinate(x), coordinate(y), w_, h_);
  if (surface_) cairo_xlib_surface_set_size(surface_, w_, h_);
}

void GtkDrawnWindow::raise() {
  if (window_) gdk_window_raise(window_);
}

void GtkDrawnWindow::draw(const std::vector<Layer>& layers) {
  layers_ = layers;
  if (visible_) paint();
}

void GtkDrawnWindow::paint() {
  if (!surface_) return;
  painted_ = NextRequest(cairo_xlib_surface_get_display(surface_));
  const std::vector<Layer>& layers = layers_;
  cairo_t* cr = cairo_create(surface_);
  // Every draw starts from a clear window: no earlier frame is ever left showing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  for (const Layer& l : layers) {
    auto* picture = dynamic_cast<const XPicture*>(l.picture.get());
    if (!picture) {
      if (l.w <= 0 || l.h <= 0) continue;
      cairo_set_source_rgba(cr, ((l.colour >> 16) & 0xff) / 255.0, ((l.colour >> 8) & 0xff) / 255.0,
                            (l.colour & 0xff) / 255.0, l.alpha);
      cairo_rectangle(cr, l.x, l.y, l.w, l.h);
      cairo_fill(cr);
      continue;
    }
    cairo_save(cr);
    if (l.tilt != 0) {
      cairo_translate(cr, l.pivot_x, l.pivot_y);
      cairo_rotate(cr, l.tilt);
      cairo_translate(cr, -l.pivot_x, -l.pivot_y);
    }
    cairo_translate(cr, l.x, l.y);
    if (l.mirrored) {
      cairo_translate(cr, picture->width(), 0);
      cairo_scale(cr, -1, 1);
    }
    cairo_set_source_surface(cr, picture->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr),
                             l.tilt != 0 && l.smooth ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    if (l.alpha < 1)
      cairo_paint_with_alpha(cr, std::max(0.0, l.alpha));
    else
      cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  cairo_surface_flush(surface_);
}

// Shapes go straight to the server: set through GDK, a window's outline is applied on its next
// frame clock (a wake of its own, after every frame that changes it) and GDK repaints what it adds.
void GtkDrawnWindow::shape(int kind, const std::optional<std::vector<InputRect>>& rects) {
  GdkDisplay* display = gdk_window_get_display(window_);
  const bool input = kind == ShapeInput;
  if (!GDK_IS_X11_WINDOW(window_) ||
      !(input ? gdk_display_supports_input_shapes(display) : gdk_display_supports_shapes(display)))
    return;
  Display* d = GDK_WINDOW_XDISPLAY(window_);
  const ::Window xid = GDK_WINDOW_XID(window_);
  // The pixels a new outline adds are drawn by the draw that follows it: the exposure the server
  // would send for them is not asked for, so it does not wake the program once more.
  const long quiet = structure_mask_ & ~StructureNotifyMask;
  const bool unexposed = !input && structure_mask_;
  if (unexposed) XSelectInput(d, xid, quiet & ~ExposureMask);
  if (!rects) {
    XShapeCombineMask(d, xid, kind, 0, 0, None, ShapeSet);
  } else {
    const int scale = gdk_window_get_scale_factor(window_);
    static std::vector<XRectangle> xrects;  // main thread only; kept for its room
    xrects.clear();
    for (const InputRect& r : *rects)
      if (r.width > 0 && r.height > 0)
        xrects.push_back(
            {x_short(r.x * scale), x_short(r.y * scale), x_length(r.width * scale), x_length(r.height * scale)});
    XShapeCombineRectangles(d, xid, kind, 0, 0, xrects.data(), static_cast<int>(xrects.size()), ShapeSet, Unsorted);
  }
  if (unexposed) XSelectInput(d, xid, quiet);
}

void GtkDrawnWindow::set_input_shape(const std::optional<std::vector<InputRect>>& rects) {
  if (window_) shape(ShapeInput, rects);
}

void GtkDrawnWindow::set_bounding_shape(const std::optional<std::vector<InputRect>>& rects) {
  if (window_) shape(ShapeBounding, rects);
}

bool GtkDrawnWindow::grab_pointer() {
  if (!window_ || !visible_) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window_));
  if (!seat) return false;
  grabbed_ = gdk_seat_grab(seat, window_, GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr,
                           nullptr) == GDK_GRAB_SUCCESS;
  return grabbed_;
}

void GtkDrawnWindow::ungrab_pointer() {
  if (!grabbed_ || !window_) return;
  grabbed_ = false;
  if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window_))) gdk_seat_ungrab(seat);
}

bool GtkDrawnWindow::handle(const GdkEvent* e) {
  if (!handler_) return true;
  PointerEvent p;
  auto mods = [&](GdkModifierType state) {
    p.ctrl = state & GDK_CONTROL_MASK;
    p.alt = state & GDK_MOD1_MASK;
  };
  switch (e->type) {
    case GDK_BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
      p.kind = e->type == GDK_BUTTON_PRESS ? PointerEvent::Kind::Press : PointerEvent::Kind::Release;
      p.button = static_cast<int>(e->button.button);
      p.x = e->button.x;
      p.y = e->button.y;
      p.root_x = e->button.x_root;
      p.root_y = e->button.y_root;
      p.time_ms = e->button.time;
      mods(static_cast<GdkModifierType>(e->button.state));
      break;
    case GDK_MOTION_NOTIFY:
      p.kind = PointerEvent::Kind::Motion;
      p.x = e->motion.x;
      p.y = e->motion.y;
      p.root_x = e->motion.x_root;
      p.root_y = e->motion.y_root;
      p.time_ms = e->motion.time;
      mods(static_cast<GdkModifierType>(e->motion.state));
      break;
    case GDK_ENTER_NOTIFY:
    case GDK_LEAVE_NOTIFY:
      // A grab's own crossings say nothing about where the pointer is.
      if (e->crossing.mode != GDK_CROSSING_NORMAL && e->crossing.mode != GDK_CROSSING_UNGRAB) return true;
      p.kind = e->type == GDK_ENTER_NOTIFY ? PointerEvent::Kind::Enter : PointerEvent::Kind::Leave;
      p.x = e->crossing.x;
      p.y = e->crossing.y;
      p.root_x = e->crossing.x_root;
      p.root_y = e->crossing.y_root;
      p.time_ms = e->crossing.time;
      break;
    case GDK_SCROLL: {
      p.kind = PointerEvent::Kind::Scroll;
      double dy = 0;
      if (e->scroll.direction == GDK_SCROLL_UP) dy = -1;
      else if (e->scroll.direction == GDK_SCROLL_DOWN) dy = 1;
      else if (e->scroll.direction == GDK_SCROLL_SMOOTH) dy = e->scroll.delta_y;
      if (dy == 0) return true;
      p.scroll = dy;
      p.x = e->scroll.x;
      p.y = e->scroll.y;
      p.root_x = e->scroll.x_root;
      p.root_y = e->scroll.y_root;
      p.time_ms = e->scroll.time;
      mods(static_cast<GdkModifierType>(e->scroll.state));
      break;
    }
    default:
      return e->type == GDK_EXPOSE || e->type == GDK_CONFIGURE || e->type == GDK_MAP || e->type == GDK_UNMAP;
  }
  // The handler may destroy the window.
  auto handler = handler_;
  handler(p);
  return true;
}

std::optional<TextPixels> GtkDrawnWindow::text_pixels(const TextStyle& style, std::string_view text) {
  return gtk::text_pixels(style, text);
}

GtkDrawnWindow* drawn_window_of(GdkWindow* window) {
  if (!window) return nullptr;
  return static_cast<GtkDrawnWindow*>(g_object_get_data(G_OBJECT(window), kDrawnKey));
}

namespace {

// One source on the main loop for the timer's whole life, woken at its ready time: arming it
// again (the pets do so after every pass) makes and frees nothing.
struct TimerImpl final : Timer {
  explicit TimerImpl(std::function<void()> f) : fire(std::move(f)) {
    static GSourceFuncs funcs = {nullptr, nullptr, &TimerImpl::dispatch, nullptr, nullptr, nullptr};
    source = g_source_new(&funcs, sizeof(GSource));
    g_source_set_callback(source, &TimerImpl::ring, this, nullptr);
    g_source_set_ready_time(source, -1);
    g_source_attach(source, nullptr);
  }
  ~TimerImpl() override {
    g_source_destroy(source);
    g_source_unref(source);
  }
  void arm(double delay_ms) override {
    const double d = std::isfinite(delay_ms) ? std::clamp(delay_ms, 0.0, 86400000.0) : 86400000.0;
    g_source_set_ready_time(source, g_get_monotonic_time() + static_cast<gint64>(std::ceil(d * 1000)));
  }
  void disarm() override { g_source_set_ready_time(source, -1); }
  static gboolean dispatch(GSource* source, GSourceFunc callback, gpointer data) {
    g_source_set_ready_time(source, -1);
    return callback(data);
  }
  static gboolean ring(gpointer self) {
    static_cast<TimerImpl*>(self)->fire();
    return G_SOURCE_CONTINUE;
  }
  std::function<void()> fire;
  GSource* source = nullptr;
};

}  // namespace

std::unique_ptr<Timer> make_main_timer(std::function<void()> fire) {
  return std::make_unique<TimerImpl>(std::move(fire));
}

}  // namespace tumbleden::shell::gtk
