// Work that waits on a peer (a connection, an answer) runs off the window's thread, so the
// window keeps repainting; what the work found is shown back on the window's thread.
#pragma once
#include <QObject>
#include <functional>
#include <thread>

namespace forms {

class TrabalhoForaDaJanela {
 public:
  // Made on the window's thread: that is where each piece of work ends.
  TrabalhoForaDaJanela() = default;
  // Waits for work still running; its end is then not called.
  ~TrabalhoForaDaJanela();
  TrabalhoForaDaJanela(const TrabalhoForaDaJanela&) = delete;
  TrabalhoForaDaJanela& operator=(const TrabalhoForaDaJanela&) = delete;

  // Runs trabalho on a thread of its own, then fim on this object's thread, from its event
  // loop. One piece of work at a time: false, and nothing started, while one is running.
  bool Inicia(std::function<void()> trabalho, std::function<void()> fim);
  // From Inicia until fim has returned.
  bool Ocupado() const { return ocupado_; }

 private:
  QObject receptor_;  // lives on the window's thread; queued ends die with it
  std::thread linha_;
  bool ocupado_ = false;
};

}  // namespace forms
