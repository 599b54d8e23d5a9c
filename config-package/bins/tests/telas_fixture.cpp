/*
 * Shared fixture for the form window tests. SetUp puts Host first in the callback table and
 * registers one company on the temporary drive. From then on every notification the form sends is
 * recorded, and a mode request gets the mode set by ModoHost written back. TearDown drops the
 * callback table before pumping events, so work still queued runs without a host.
 */
#include "config-package/bins/tests/telas_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <cstring>

#include "config-package/plugin/info.h"
#include "config-package/plugin/registros.h"

namespace telas_teste {

namespace {

// The mode character Host hands back; SetUp resets it to '0' before every test.
char g_modo = '0';

void Host(int32_t, int32_t codigo, char* dados) {
  // A null buffer is recorded as empty text, so the list never holds a null string.
  TelaTest::Notificacoes().emplace_back(codigo, dados != nullptr ? dados : "");
  // Only the mode notification is answered: the first byte of the caller's buffer is overwritten.
  if (codigo == notif::kModo && dados != nullptr) dados[0] = g_modo;
}

}  // namespace

std::vector<std::pair<int, std::string>>& TelaTest::Notificacoes() {
  // A function-local static, so the free function Host can reach the same list the tests read.
  static std::vector<std::pair<int, std::string>> n;
  return n;
}

void TelaTest::ModoHost(char modo) { g_modo = modo; }

void TelaTest::SetUp() {
  g_modo = '0';
  Notificacoes().clear();
  TTabCallBack tab{};
  // The callback table's slot holds a raw procedure pointer, so Host is cast and copied in
  // bytewise.
  const auto proc = reinterpret_cast<TProcHost>(&Host);
  std::memcpy(&tab.Procedimentos[0], &proc, sizeof proc);
  Info::GuardaTabCallBack(tab);
  Empresas({"00000000"});
}

void TelaTest::TearDown() {
  Info::EsqueceTabCallBack();
  Processa();
}

void TelaTest::Empresas(std::initializer_list<const char*> codigos) {
  for (const char* c : codigos)
    drive_.WriteFile(std::string("/Zorev/config/") + c + ".cnf", std::string("\x10\x01", 2));
  // A single company leaves no ini file; two or more write one that marks the installation
  // multi-company.
  if (codigos.size() > 1)
    drive_.WriteFile("/Zorev/config/ZorevCfg.ini", "[config]\r\nTipoConfZorev=MULTIEMPRESA\r\n");
}

void TelaTest::Processa() {
  // Three passes let events posted while handling earlier events run as well.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

void TelaTest::Tecla(QWidget* w, int key, Qt::KeyboardModifiers mods, const QString& texto) {
  QKeyEvent aperta(QEvent::KeyPress, key, mods, texto);
  QApplication::sendEvent(w, &aperta);
  QKeyEvent solta(QEvent::KeyRelease, key, mods, texto);
  QApplication::sendEvent(w, &solta);
}

void TelaTest::Digita(QWidget* w, const QString& teclas) {
  for (QChar c : teclas) {
    // Uppercase Unicode values match Qt key codes for letters; digits and '-' are mapped to their
    // Qt keys explicitly.
    int key = c.toUpper().unicode();
    if (c.isDigit()) key = Qt::Key_0 + c.digitValue();
    if (c == '-') key = Qt::Key_Minus;
    Tecla(w, key, Qt::NoModifier, QString(c));
  }
}

std::vector<std::string> TelaTest::Caixas() const {
  std::vector<std::string> r;
  for (const auto& c : roteiro_.mostradas) r.push_back(c.titulo + "|" + c.texto);
  return r;
}

}  // namespace telas_teste
