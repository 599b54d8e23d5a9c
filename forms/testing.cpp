/*
 * Sends keys and clicks to the program under test and saves screenshots. Each call picks one of
 * two paths: Qt's own synthetic events when offscreen, or real input injected through the X
 * server's XTest connection on xcb. On the X path an Espera filter is installed before any input
 * goes out, so the matching event cannot slip past. The sender then syncs the connection and runs
 * the event loop until that event arrives or kPrazoMs runs out. Screenshots go to the folder
 * PastaTelas builds, which has an xcb subfolder on a real server.
 */
#include "forms/testing.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "forms/servidor_x.h"

namespace forms::testing {
namespace {

// Upper bound in milliseconds on every wait here: a window being exposed, a window becoming
// active, and an injected event arriving.
constexpr int kPrazoMs = 5000;

// Watches the program's events for the one a sent key or click ends with.
class Espera : public QObject {
 public:
  // The filter sits on the application, so it sees the event whichever widget receives it. The
  // destructor removes it, so an Espera lasts only as long as one send.
  Espera(QEvent::Type tipo, int tecla) : tipo_(tipo), tecla_(tecla) { qApp->installEventFilter(this); }
  ~Espera() override { qApp->removeEventFilter(this); }
  // Runs the program's events until the event came or the time ran out.
  bool Aguarda(int ms) {
    const auto fim = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!visto_ && std::chrono::steady_clock::now() < fim) {
      // Events are run for at most 20 ms per pass, with a short sleep between passes so the loop
      // does not spin while the server delivers.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (!visto_) QTest::qSleep(2);
    }
    // One more pass after the event is seen, so what it set off is handled before returning.
    QCoreApplication::processEvents();
    return visto_;
  }

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override {
    // Only spontaneous events count, meaning those that came from the window system, so an event
    // Qt's own code sends cannot end the wait.
    if (evento->type() == tipo_ && evento->spontaneous()) {
      const bool tecla = tipo_ == QEvent::KeyRelease || tipo_ == QEvent::KeyPress;
      // For mouse types the key is not looked at, which is why Clica passes 0. Once seen, the
      // event stays seen.
      visto_ = visto_ || !tecla || static_cast<QKeyEvent*>(evento)->key() == tecla_;
    }
    return QObject::eventFilter(objeto, evento);
  }

 private:
  QEvent::Type tipo_;
  int tecla_;
  bool visto_ = false;
};

// Where the platform delivers a key: the open pop-up's focus widget, else the focus widget.
QWidget* DestinoDaTecla(QWidget* janela) {
  if (QWidget* popup = QApplication::activePopupWidget()) return popup->focusWidget() ? popup->focusWidget() : popup;
  if (QWidget* foco = QApplication::focusWidget()) return foco;
  return janela;
}

void TeclaX(QWidget* janela, Qt::Key tecla, Qt::KeyboardModifiers modificadores) {
  // An open pop-up holds the keyboard; activating its window would close it.
  if (!QApplication::activePopupWidget()) AtivaJanela(janela);
  // Each modifier whose flag is in modificadores is pressed in this order before the key and
  // released after it.
  const std::pair<Qt::KeyboardModifier, Qt::Key> mods[] = {
      {Qt::ShiftModifier, Qt::Key_Shift}, {Qt::ControlModifier, Qt::Key_Control}, {Qt::AltModifier, Qt::Key_Alt}};
  // Shift+Tab reaches the program as Backtab.
  const bool volta = tecla == Qt::Key_Tab && (modificadores & Qt::ShiftModifier);
  // Built before any key goes out so the release cannot arrive unwatched.
  Espera espera(QEvent::KeyRelease, volta ? Qt::Key_Backtab : tecla);
  for (const auto& [m, k] : mods) {
    if (modificadores & m) xteste::Tecla(k, true);
  }
  // The release is sent only if the press found an X keycode. A key with no keycode sends nothing
  // and is then not waited for.
  const bool enviada = xteste::Tecla(tecla, true) && xteste::Tecla(tecla, false);
  for (const auto& [m, k] : mods) {
    if (modificadores & m) xteste::Tecla(k, false);
  }
  // Makes the server handle the injected events before the wait starts.
  xteste::Sincroniza();
  if (enviada) espera.Aguarda(kPrazoMs);
}

}  // namespace

std::string PastaTelas() {
  const char* build = std::getenv("ZOREV_BUILD_DIR");
  // An empty variable counts as unset. For example, ZOREV_BUILD_DIR=/b on xcb gives
  // /b/screenshots/xcb.
  std::filesystem::path pasta = std::filesystem::path(build && *build ? build : ".") / "screenshots";
  if (ServidorXReal()) pasta /= "xcb";
  std::error_code ec;
  // A creation error is only kept in ec; it shows later as a save that fails.
  std::filesystem::create_directories(pasta, ec);
  return pasta.string();
}

std::string SalvaTela(QWidget* janela, const std::string& nome) {
  if (!janela) return {};
  // Polished, shown and given one pass of events so the grab uses the final style, size and
  // layout.
  janela->ensurePolished();
  if (!janela->isVisible()) janela->show();
  QApplication::processEvents();
  const std::string caminho = PastaTelas() + "/" + nome + ".png";
  return janela->grab().save(QString::fromStdString(caminho), "PNG") ? caminho : std::string{};
}

std::string SalvaTelaInteira(const std::string& nome) {
  // Every window of the program drawn first (a window just shown is drawn once exposed).
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Returns "" when any visible window is not exposed within kPrazoMs.
    if (w->isVisible() && !QTest::qWaitForWindowExposed(w, kPrazoMs)) return {};
  }
  QApplication::processEvents();
  QScreen* tela = QGuiApplication::primaryScreen();
  if (!tela) return {};
  const std::string caminho = PastaTelas() + "/" + nome + ".png";
  // Window id 0 grabs the whole screen rather than one window.
  return tela->grabWindow(0).save(QString::fromStdString(caminho), "PNG") ? caminho : std::string{};
}

bool ServidorXReal() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

bool AtivaJanela(QWidget* janela) {
  // It is the widget's top-level window that gets activated.
  QWidget* w = janela ? janela->window() : nullptr;
  if (!w) return false;
  if (!w->isVisible()) w->show();
  // A window that is already active returns at once, without being raised.
  if (QApplication::activeWindow() == w) return true;
  w->raise();
  w->activateWindow();
  return QTest::qWaitForWindowActive(w, kPrazoMs);
}

void Tecla(QWidget* janela, Qt::Key tecla, Qt::KeyboardModifiers modificadores) {
  if (ServidorXReal()) {
    TeclaX(janela, tecla, modificadores);
    return;
  }
  QTest::keyClick(DestinoDaTecla(janela), tecla, modificadores);
  QApplication::processEvents();
}

void Digita(QWidget* janela, const QString& texto) {
  if (!ServidorXReal()) {
    QTest::keyClicks(DestinoDaTecla(janela), texto);
    QApplication::processEvents();
    return;
  }
  for (QChar c : texto) {
    // Qt::Key_A equals 'A', so the upper-cased code is the key. 'a' is sent as Key_A and 'A' as
    // Key_A with Shift; "ab-1" types A, B, 1.
    const char16_t u = c.toUpper().unicode();
    if (u > 127 || !c.isLetterOrNumber()) continue;  // only what the fields take
    Tecla(janela, static_cast<Qt::Key>(u), c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier);
  }
}

void Clica(QWidget* alvo, QPoint pos, bool duplo) {
  // A null point, (0,0), always means the centre, so the top-left corner itself cannot be chosen.
  if (pos.isNull()) pos = alvo->rect().center();
  if (!ServidorXReal()) {
    QTest::mouseClick(alvo, Qt::LeftButton, Qt::NoModifier, pos);
    // The second click of a double one: the press that is the double-click, then the release.
    if (duplo) QTest::mouseDClick(alvo, Qt::LeftButton, Qt::NoModifier, pos);
    QApplication::processEvents();
    return;
  }
  const QPoint global = alvo->mapToGlobal(pos);
  // For a double click the wait is for the double-click event, which the second press produces.
  Espera espera(duplo ? QEvent::MouseButtonDblClick : QEvent::MouseButtonRelease, 0);
  xteste::MovePonteiro(global.x(), global.y());
  // Button 1 is X's left button; two press/release pairs at one place make the double click.
  for (int vez = 0; vez < (duplo ? 2 : 1); ++vez) {
    xteste::Botao(1, true);
    xteste::Botao(1, false);
  }
  xteste::Sincroniza();
  espera.Aguarda(kPrazoMs);
}

}  // namespace forms::testing
