// The shared flush and the exit: a message goes only after a flush that began after the
// writes noted before it, in the order it was handed over; one flush covers many writers;
// a failed flush fails the messages that waited for it and never passes for success.
#include "basico/duravel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basico/files.h"
#include "platform/files.h"
#include "platform/lasterror.h"
#include "tests/support/drive_fixture.h"

namespace {

// Flushes seen, and whether the next ones fail. A flush takes a little while, so writers
// pile up behind it as they do behind a disk.
std::atomic<int> g_flushes{0};
std::atomic<bool> g_falha{false};
thread_local int t_flushesAntesDaGravacao = 0;  // flushes done before this thread's last write

bool FlushContado(plat::File* f) {
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ++g_flushes;
  if (g_falha) return plat::FailErrno(EIO);
  return plat::FileDataSync(f);
}

// Records, for each message, the flushes it saw handed over and delivered.
struct Registro {
  std::mutex mu;
  std::vector<int> ordem;         // ids, in the order they went out
  std::vector<int> falhas;        // ids failed
  std::vector<KS_ErrorCode> erros;
  bool antesDoFlush = false;      // a message went out with no flush after its write
};

class Mensagem final : public EnvioDuravel {
 public:
  Mensagem(Registro& r, int id) : r_(r), id_(id), flushesAntes_(t_flushesAntesDaGravacao) {}
  void Entrega() override {
    std::lock_guard<std::mutex> l(r_.mu);
    if (g_flushes.load() <= flushesAntes_) r_.antesDoFlush = true;
    r_.ordem.push_back(id_);
  }
  void Falha(KS_ErrorCode erro) override {
    std::lock_guard<std::mutex> l(r_.mu);
    r_.falhas.push_back(id_);
    r_.erros.push_back(erro);
  }

 private:
  Registro& r_;
  int id_;
  int flushesAntes_;
};

class DuravelTest : public zorev::testing::DriveTest {
 protected:
  void SetUp() override {
    g_flushes = 0;
    g_falha = false;
    DefineFlushArquivo(FlushContado);
    ASSERT_EQ(KS_FileOpen(&f_, "/dados.bin", KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr), KS_OK);
  }
  void TearDown() override {
    EncerraSaidaDuravel();
    GaranteDuravel();
    DefineFlushArquivo(nullptr);
    KS_FileClose(&f_);
    DriveTest::TearDown();
  }
  // One record written and noted, as the log and the audit trail do.
  void Grava() {
    t_flushesAntesDaGravacao = g_flushes.load();
    uint32_t n = 0;
    ASSERT_EQ(KS_FileWrite(&f_, &n, "registro", 8), KS_OK);
    AnotaGravacao(&f_);
  }
  KS_File* f_ = nullptr;
};

TEST_F(DuravelTest, MessagesWaitForTheFlushAndKeepTheirOrderFromSeveralWriters) {
  IniciaSaidaDuravel();
  Registro r;
  constexpr int kThreads = 8;
  constexpr int kPorThread = 40;
  std::mutex vez;  // the module mutex: writes and hand-overs of one thread at a time
  std::vector<int> entregues;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t) {
    ts.emplace_back([&, t] {
      for (int i = 0; i < kPorThread; ++i) {
        std::lock_guard<std::mutex> l(vez);
        Grava();
        const int id = t * kPorThread + i;
        entregues.push_back(id);
        PoeNaSaida(std::make_unique<Mensagem>(r, id));
      }
    });
  }
  for (auto& t : ts) t.join();
  EncerraSaidaDuravel();
  EXPECT_EQ(r.ordem, entregues);  // handed-over order
  EXPECT_TRUE(r.falhas.empty());
  EXPECT_FALSE(r.antesDoFlush);
  // Shared: records written during a flush went out with the next one.
  EXPECT_LT(g_flushes.load(), kThreads * kPorThread);
}

TEST_F(DuravelTest, FailedFlushFailsItsMessagesAndIsNotTakenForSuccess) {
  for (const bool saida : {false, true}) {
    SCOPED_TRACE(saida ? "exit running" : "inline");
    if (saida) IniciaSaidaDuravel();
    Registro r;
    Grava();
    g_falha = true;
    PoeNaSaida(std::make_unique<Mensagem>(r, 1));
    EncerraSaidaDuravel();
    g_falha = false;
    // Nothing new was written: the next message still waits for the lost record and fails
    // too; it does not become safe by a later flush. A new write and its flush do.
    if (saida) IniciaSaidaDuravel();
    PoeNaSaida(std::make_unique<Mensagem>(r, 2));
    Grava();
    PoeNaSaida(std::make_unique<Mensagem>(r, 3));
    EncerraSaidaDuravel();
    EXPECT_EQ(r.falhas, (std::vector<int>{1, 2}));
    ASSERT_EQ(r.erros.size(), 2u);
    EXPECT_NE(r.erros[0], KS_OK);
    EXPECT_EQ(r.ordem, std::vector<int>{3});
    EXPECT_FALSE(r.antesDoFlush);
  }
}

// The writer may close its file before the flush: the flush still covers what it wrote.
TEST_F(DuravelTest, FileClosedBeforeTheFlushIsStillFlushed) {
  Registro r;
  KS_File* g = nullptr;
  ASSERT_EQ(KS_FileOpen(&g, "/outro.bin", KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr), KS_OK);
  uint32_t n = 0;
  ASSERT_EQ(KS_FileWrite(&g, &n, "x", 1), KS_OK);
  AnotaGravacao(&g);
  KS_FileClose(&g);
  PoeNaSaida(std::make_unique<Mensagem>(r, 7));
  EXPECT_EQ(g_flushes.load(), 1);
  EXPECT_EQ(r.ordem, std::vector<int>{7});
}

// One round covers several files, flushed side by side: each is flushed once, and the failure
// of any one of them (here the last in the round) fails the message that waited for the round.
std::atomic<uint64_t> g_inodeQueFalha{0};

bool FlushFalhaUmArquivo(plat::File* f) {
  uint64_t dev = 0;
  uint64_t ino = 0;
  if (!plat::FileIdentity(f, &dev, &ino)) return false;
  ++g_flushes;
  if (ino == g_inodeQueFalha) return plat::FailErrno(EIO);
  return plat::FileDataSync(f);
}

TEST_F(DuravelTest, EveryFileOfARoundIsFlushedAndAnyFailureFailsIt) {
  DefineFlushArquivo(FlushFalhaUmArquivo);
  for (const bool saida : {false, true}) {
    SCOPED_TRACE(saida ? "exit running" : "inline");
    std::vector<KS_File*> arquivos(3, nullptr);
    uint64_t ultimo = 0;
    for (size_t i = 0; i < arquivos.size(); ++i) {
      const std::string nome = "/lote" + std::to_string(i) + ".bin";
      ASSERT_EQ(KS_FileOpen(&arquivos[i], nome.c_str(), KS_FOPEN_READWRITE | KS_FOPEN_CREATE_ALWAYS, nullptr), KS_OK);
      uint64_t dev = 0;
      ASSERT_TRUE(plat::FileIdentity(KS_FileHandle(&arquivos[i]), &dev, &ultimo));
    }
    auto rodada = [&](int id, Registro& r) {
      for (KS_File*& f : arquivos) {
        uint32_t n = 0;
        ASSERT_EQ(KS_FileWrite(&f, &n, "x", 1), KS_OK);
        AnotaGravacao(&f);
      }
      if (saida) IniciaSaidaDuravel();
      PoeNaSaida(std::make_unique<Mensagem>(r, id));
      EncerraSaidaDuravel();
    };
    Registro r;
    g_flushes = 0;
    g_inodeQueFalha = 0;
    rodada(1, r);
    EXPECT_EQ(g_flushes.load(), 3);
    g_inodeQueFalha = ultimo;
    rodada(2, r);
    EXPECT_EQ(g_flushes.load(), 6);
    g_inodeQueFalha = 0;
    rodada(3, r);
    EXPECT_EQ(r.ordem, (std::vector<int>{1, 3}));
    EXPECT_EQ(r.falhas, std::vector<int>{2});
    ASSERT_EQ(r.erros.size(), 1u);
    EXPECT_NE(r.erros[0], KS_OK);
    for (KS_File*& f : arquivos) KS_FileClose(&f);
  }
}

}  // namespace
