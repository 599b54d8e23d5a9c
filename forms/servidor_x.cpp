#include "forms/servidor_x.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace forms::testing {
namespace {

using Relogio = std::chrono::steady_clock;
constexpr auto kPrazoInicio = std::chrono::seconds(20);  // eight test programs may start at once

// Starts a program that dies with this one (even on a crash or a kill). Its output goes to
// the log file; fdDisplay, when not -1, is handed on as descriptor 3.
pid_t Lanca(const std::vector<std::string>& argv, const std::vector<std::string>& ambiente,
            const std::string& log, int fdDisplay) {
  const pid_t pai = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != pai) _exit(127);
  setpgid(0, 0);  // a terminal's Ctrl-C stops the test program, which stops this in turn
  const int nulo = open("/dev/null", O_RDONLY);
  const int saida = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  if (nulo >= 0) dup2(nulo, 0);
  if (saida >= 0) {
    dup2(saida, 1);
    dup2(saida, 2);
  }
  if (fdDisplay >= 0) dup2(fdDisplay, 3);
  for (const std::string& v : ambiente) putenv(const_cast<char*>(v.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

void Termina(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto fim = Relogio::now() + std::chrono::seconds(3);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Relogio::now() >= fim) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid = -1;
}

bool Vivo(pid_t pid) { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

// The last lines a program wrote, for the reason of a failed start.
std::string FimDoLog(const std::string& log) {
  std::string texto;
  if (FILE* f = fopen(log.c_str(), "r")) {
    char bloco[4096];
    size_t n;
    while ((n = fread(bloco, 1, sizeof bloco, f)) > 0) texto.append(bloco, n);
    fclose(f);
  }
  return texto.size() > 2000 ? texto.substr(texto.size() - 2000) : texto;
}

// The folders of earlier runs that ended without cleaning up (a crash, a kill): each is named
// after its test program's process.
void RemoveRestos() {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/tmp", ec)) {
    const std::string nome = e.path().filename().string();
    if (nome.rfind("zorev-x-", 0) != 0) continue;
    const long pid = std::strtol(nome.c_str() + 8, nullptr, 10);
    if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) std::filesystem::remove_all(e.path(), ec);
  }
}

}  // namespace

bool ServidorX::Inicia(std::string* erro) {
  RemoveRestos();
  std::string modelo = "/tmp/zorev-x-" + std::to_string(getpid()) + "-XXXXXX";
  if (!mkdtemp(modelo.data())) {
    *erro = "no temporary folder";
    return false;
  }
  pastaGerenciador_ = modelo;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    *erro = "no pipe";
    return false;
  }
  servidor_ = Lanca({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"}, {},
                    pastaGerenciador_ + "/xvfb.log", fds[1]);
  close(fds[1]);
  // Xvfb writes its display number once it takes connections.
  std::string numero;
  const auto fim = Relogio::now() + kPrazoInicio;
  while (numero.find('\n') == std::string::npos && Relogio::now() < fim) {
    pollfd p{fds[0], POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) {
      if (!Vivo(servidor_)) break;
      continue;
    }
    char c[16];
    const ssize_t n = read(fds[0], c, sizeof c);
    if (n <= 0) break;
    numero.append(c, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (numero.find('\n') == std::string::npos) {
    *erro = "Xvfb gave no display: " + FimDoLog(pastaGerenciador_ + "/xvfb.log");
    return false;
  }
  numero.resize(numero.find('\n'));
  display_ = ":" + numero;
  setenv("DISPLAY", display_.c_str(), 1);

  const std::string& casa = pastaGerenciador_;
  gerenciador_ = Lanca({"openbox", "--sm-disable"},
                       {"HOME=" + casa, "XDG_CONFIG_HOME=" + casa + "/config", "XDG_CACHE_HOME=" + casa + "/cache",
                        "XDG_DATA_HOME=" + casa + "/data"},
                       casa + "/wm.log", -1);
  if (!xteste::Conecta()) {
    *erro = "no connection to " + display_;
    return false;
  }
  while (!xteste::GerenciadorPresente()) {
    if (!Vivo(gerenciador_) || Relogio::now() >= fim) {
      *erro = "the window manager did not start: " + FimDoLog(casa + "/wm.log");
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

void ServidorX::Para() {
  xteste::Desconecta();
  Termina(gerenciador_);
  Termina(servidor_);
  if (!pastaGerenciador_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(pastaGerenciador_, ec);
    pastaGerenciador_.clear();
  }
}

}  // namespace forms::testing
