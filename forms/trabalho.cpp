#include "forms/trabalho.h"

#include <QMetaObject>

namespace forms {

TrabalhoForaDaJanela::~TrabalhoForaDaJanela() {
  if (linha_.joinable()) linha_.join();
}

bool TrabalhoForaDaJanela::Inicia(std::function<void()> trabalho, std::function<void()> fim) {
  if (ocupado_) return false;
  if (linha_.joinable()) linha_.join();
  ocupado_ = true;
  linha_ = std::thread([this, trabalho = std::move(trabalho), fim = std::move(fim)]() mutable {
    trabalho();
    // The receptor outlives this thread (the destructor joins it before the receptor goes),
    // so posting to it is always safe.
    QMetaObject::invokeMethod(
        &receptor_,
        [this, fim = std::move(fim)] {
          linha_.join();
          if (fim) fim();
          ocupado_ = false;
        },
        Qt::QueuedConnection);
  });
  return true;
}

}  // namespace forms
