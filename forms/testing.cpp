#include "forms/testing.h"

#include <QApplication>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>
#include <filesystem>

namespace forms::testing {

std::string PastaTelas() {
  const char* build = std::getenv("ZOREV_BUILD_DIR");
  std::filesystem::path pasta = std::filesystem::path(build && *build ? build : ".") / "screenshots";
  std::error_code ec;
  std::filesystem::create_directories(pasta, ec);
  return pasta.string();
}

std::string SalvaTela(QWidget* janela, const std::string& nome) {
  if (!janela) return {};
  janela->ensurePolished();
  if (!janela->isVisible()) janela->show();
  QApplication::processEvents();
  const std::string caminho = PastaTelas() + "/" + nome + ".png";
  return janela->grab().save(QString::fromStdString(caminho), "PNG") ? caminho : std::string{};
}

}  // namespace forms::testing
