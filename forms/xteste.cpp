// The XTest connection. Kept apart from the Qt code: Xlib's headers define macros (KeyPress,
// FocusIn, None ...) that clash with Qt's names.
#include <QtCore/qnamespace.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "forms/servidor_x.h"

namespace forms::testing::xteste {
namespace {

// The one connection of the process, opened by Conecta. Each sender below does nothing, or returns
// false, while it is null.
Display* gDisplay = nullptr;

KeySym Simbolo(int tecla) {
  // Letters map to lower-case keysyms because Shift is pressed as a key of its own. For example,
  // Key_C gives XK_a + 2, which is XK_c. Keys not listed give NoSymbol.
  if (tecla >= Qt::Key_A && tecla <= Qt::Key_Z) return XK_a + (tecla - Qt::Key_A);
  if (tecla >= Qt::Key_0 && tecla <= Qt::Key_9) return XK_0 + (tecla - Qt::Key_0);
  if (tecla >= Qt::Key_F1 && tecla <= Qt::Key_F12) return XK_F1 + (tecla - Qt::Key_F1);
  switch (tecla) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Shift: return XK_Shift_L;
    case Qt::Key_Control: return XK_Control_L;
    case Qt::Key_Alt: return XK_Alt_L;
    default: return NoSymbol;
  }
}

}  // namespace

bool Conecta() {
  // Repeated calls keep the display already open.
  if (!gDisplay) gDisplay = XOpenDisplay(nullptr);
  return gDisplay != nullptr;
}

void Desconecta() {
  if (gDisplay) XCloseDisplay(gDisplay);
  gDisplay = nullptr;
}

bool Tecla(int teclaQt, bool pressiona) {
  if (!gDisplay) return false;
  const KeySym simbolo = Simbolo(teclaQt);
  // A keysym that has no key on the server's keyboard map gives keycode 0, so an unknown key and
  // an unmapped one both return false with nothing sent.
  const KeyCode codigo = simbolo == NoSymbol ? 0 : XKeysymToKeycode(gDisplay, simbolo);
  if (codigo == 0) return false;
  // XFlush sends the fake event now instead of leaving it in Xlib's buffer.
  XTestFakeKeyEvent(gDisplay, codigo, pressiona ? True : False, CurrentTime);
  XFlush(gDisplay);
  return true;
}

void MovePonteiro(int x, int y) {
  if (!gDisplay) return;
  // Coordinates are on the default screen's root window, so callers pass global positions.
  XTestFakeMotionEvent(gDisplay, DefaultScreen(gDisplay), x, y, CurrentTime);
  XFlush(gDisplay);
}

void Botao(int botao, bool pressiona) {
  if (!gDisplay) return;
  XTestFakeButtonEvent(gDisplay, static_cast<unsigned>(botao), pressiona ? True : False, CurrentTime);
  XFlush(gDisplay);
}

void Sincroniza() {
  // Waits until the server has handled every request sent so far.
  if (gDisplay) XSync(gDisplay, False);
}

bool GerenciadorPresente() {
  if (!gDisplay) return false;
  const Atom verifica = XInternAtom(gDisplay, "_NET_SUPPORTING_WM_CHECK", False);
  Atom tipo = 0;
  int formato = 0;
  unsigned long itens = 0, resto = 0;
  unsigned char* dados = nullptr;
  const int r = XGetWindowProperty(gDisplay, DefaultRootWindow(gDisplay), verifica, 0, 1, False, XA_WINDOW, &tipo,
                                   &formato, &itens, &resto, &dados);
  // A window manager counts as present when the root window holds a _NET_SUPPORTING_WM_CHECK
  // property of one window.
  const bool presente = r == Success && tipo == XA_WINDOW && itens == 1;
  // Xlib allocated the property data; it is freed whatever the result.
  if (dados) XFree(dados);
  return presente;
}

}  // namespace forms::testing::xteste
