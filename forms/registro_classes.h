// Form classes by name: a host program creates a plug-in's screen from the class name the
// plug-in published, as the form library of the original platform allowed.
#pragma once
#include <functional>
#include <string>

class QWidget;

namespace forms {

using FabricaFormulario = std::function<QWidget*(QWidget* pai)>;

// False when the name is already registered (the first registration stays).
bool RegistraClasse(const std::string& nome, FabricaFormulario fabrica);
void RemoveClasse(const std::string& nome);
bool ClasseRegistrada(const std::string& nome);
// A new form of that class inside `pai`, or null when the name is unknown.
QWidget* CriaFormulario(const std::string& nome, QWidget* pai);

}  // namespace forms
