/*
 * Keeps one process-wide map from class name to form factory behind one mutex; a name keeps its
 * first factory, and creation copies the factory under the lock and calls it only after releasing
 * it.
 */
#include "forms/registro_classes.h"

#include <map>
#include <mutex>

namespace forms {
namespace {

// Function-local statics are built on first use, so registration from other files' static
// initializers finds the mutex and map ready.
std::mutex& Trava() {
  static std::mutex m;
  return m;
}

std::map<std::string, FabricaFormulario>& Classes() {
  static std::map<std::string, FabricaFormulario> classes;
  return classes;
}

}  // namespace

bool RegistraClasse(const std::string& nome, FabricaFormulario fabrica) {
  std::lock_guard lock(Trava());
  return Classes().emplace(nome, std::move(fabrica)).second;
}

void RemoveClasse(const std::string& nome) {
  std::lock_guard lock(Trava());
  Classes().erase(nome);
}

bool ClasseRegistrada(const std::string& nome) {
  std::lock_guard lock(Trava());
  return Classes().count(nome) != 0;
}

QWidget* CriaFormulario(const std::string& nome, QWidget* pai) {
  FabricaFormulario fabrica;
  {
    std::lock_guard lock(Trava());
    auto it = Classes().find(nome);
    if (it == Classes().end()) return nullptr;
    // The copy keeps the factory usable even if the name is removed once the lock is released.
    fabrica = it->second;
  }
  return fabrica(pai);  // outside the lock: a constructor may look up other classes
}

}  // namespace forms
