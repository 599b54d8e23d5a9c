// Window tests on a real X server: a private virtual X server with a window manager, started
// by the test program for its own run, and keys and clicks sent through that server (XTest),
// so they take the road an operator's do: X focus, pop-up grabs, the window manager.
#pragma once
#include <sys/types.h>

#include <string>

namespace forms::testing {

// Xvfb on a free display (it picks the number itself) and a window manager on it. Both die
// with the test program, however it ends.
class ServidorX {
 public:
  ServidorX() = default;
  ~ServidorX() { Para(); }
  ServidorX(const ServidorX&) = delete;
  ServidorX& operator=(const ServidorX&) = delete;

  // Starts both and waits (bounded) until the window manager has taken the screen. Sets
  // DISPLAY for this process. False with the reason in *erro.
  bool Inicia(std::string* erro);
  // Stops the window manager, then the server; waits for both.
  void Para();
  const std::string& display() const { return display_; }

 private:
  pid_t servidor_ = -1;
  pid_t gerenciador_ = -1;
  std::string display_;
  std::string pastaGerenciador_;  // the window manager's own home for its caches
};

// The XTest side: a connection of the test's own to the server named by DISPLAY. Key codes
// are Qt's (Qt::Key); positions are global screen pixels.
namespace xteste {
bool Conecta();
void Desconecta();
// Presses (or releases) the key; false when the server's keyboard has no key for it.
bool Tecla(int teclaQt, bool pressiona);
void MovePonteiro(int x, int y);
void Botao(int botao, bool pressiona);  // 1 left, 2 middle, 3 right
// Waits until the server has taken every request sent so far.
void Sincroniza();
// Whether a window manager has announced itself on the screen (_NET_SUPPORTING_WM_CHECK).
bool GerenciadorPresente();
}  // namespace xteste

}  // namespace forms::testing
