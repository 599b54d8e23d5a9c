// libksKAP.so as the configuration host meets it: loaded with dlopen, its exports bound by
// name, the records laid out byte by byte in the test, the message boxes answered from a script.
#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "config-package/plugin/tests/instalacao.h"
#include "forms/mensagens.h"
#include "forms/registro_classes.h"
#include "tests/support/child_process.h"
#include "tests/support/drive_fixture.h"

namespace {

using forms::BotaoNao;
using forms::BotaoSim;
using kaptest::Instalacao;

// Path of the built library under test; the same path feeds dlopen in Kap() and the ELF scan in
// the export test.
std::string Biblioteca() { return zorev::testing::BuiltProgram("config-package/plugin/libksKAP.so"); }

// ---- the library, loaded once for the process (as a host loads it) -----------------------------

struct Pacote {
  // Null when dlopen fails; SetUp then stops each test and reports dlerror's text.
  void* handle = nullptr;
  // Each pointer is bound by dlsym and stays null if the library does not export that name; the
  // record-taking exports receive the address of a record the test builds byte by byte.
  void (*ObtemInformacoes)(void*) = nullptr;
  void (*CallBackInformacoes)(void*) = nullptr;
  void (*DadosEmpresa)(void*) = nullptr;
  void (*Initialize)() = nullptr;
  void (*Finalize)() = nullptr;
  void (*CallBack)(int32_t, int32_t, char*) = nullptr;  // Info::CallBack
};

// Converts dlsym's void* to the pointer's exact function type, so each binding needs only the
// export's name.
template <typename F>
void Liga(void* h, const char* nome, F*& f) {
  f = reinterpret_cast<F*>(dlsym(h, nome));
}

Pacote& Kap() {
  // A function-local static loads the library once per process, at first use, and keeps it open;
  // TearDown calls Finalize to bring the package back to its load state instead of unloading it.
  static Pacote p = [] {
    Pacote k;
    k.handle = dlopen(Biblioteca().c_str(), RTLD_NOW | RTLD_LOCAL);
    // On failure every pointer stays null along with the handle, and SetUp catches that before any
    // export is called.
    if (!k.handle) return k;
    Liga(k.handle, "ObtemInformacoes", k.ObtemInformacoes);
    Liga(k.handle, "CallBackInformacoes", k.CallBackInformacoes);
    Liga(k.handle, "DadosEmpresa", k.DadosEmpresa);
    Liga(k.handle, "Initialize", k.Initialize);
    Liga(k.handle, "Finalize", k.Finalize);
    // The host binds this export by its mangled C++ name, which demangles to Info::CallBack(int,
    // int, char*), as the export test checks.
    Liga(k.handle, "_ZN4Info8CallBackEiiPc", k.CallBack);
    return k;
  }();
  return p;
}

// Registered during static initialization, before gtest runs, so the shared drive exists for every
// test in this program; gtest takes ownership of the environment object.
const auto* const kAmbiente = ::testing::AddGlobalTestEnvironment(new kaptest::DrivePorProcesso);
zorev::testing::TempDrive* Drive() { return kaptest::DrivePorProcesso::Drive(); }

// ---- the host's side of the records, built byte by byte ---------------------------------------

void PoeU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

// Copies without the terminating NUL; the target is already zeroed, so the rest of a fixed-size
// field stays zero.
void PoeTexto(uint8_t* p, const char* s) { std::memcpy(p, s, std::strlen(s)); }

struct Notificacao {
  int32_t indice;
  int32_t codigo;
  std::string dados;
};
// Collects the calls the package makes to the host's slot 0; SetUp clears it so each test sees
// only its own calls.
std::vector<Notificacao> gNotificacoes;

void RecebeNotificacao(int32_t indice, int32_t codigo, char* dados) {
  // A null data pointer is kept as an empty text so the records can still be compared.
  gNotificacoes.push_back({indice, codigo, dados ? dados : ""});
}

// The 155-byte table: level at 63, the procedures from 67 (slot 0 the notification one, the
// others carried unread by the package).
std::array<uint8_t, 155> TabelaHost(int16_t nivel, void (*notifica)(int32_t, int32_t, char*)) {
  std::array<uint8_t, 155> t{};
  // Every byte gets a non-zero filler (byte 17 is 0xA1), so fields and slots the package does not
  // read hold recognizable bytes rather than zeros.
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(0xA0 + i % 16);
  PoeU16(t.data() + 63, static_cast<uint16_t>(nivel));
  // Stores the 8 bytes of a 64-bit function pointer in slot 0; a null procedure leaves slot 0 all
  // zero.
  std::memcpy(t.data() + 67, &notifica, 8);
  return t;
}

// TDadosCfg: Opcao u16 at 0, Retorno i16 at 2, Empresa 9 bytes at 4, TamBuffer i32 at 13,
// Buffer pointer at 17; 25 bytes. Kept one byte off alignment, as a host's packed record may be.
struct RegistroDados {
  // One spare byte in front of an 8-aligned array: r() points at offset 1, so every field of the
  // record sits at an odd address.
  alignas(8) std::array<uint8_t, 26> bytes{};
  uint8_t* r() { return bytes.data() + 1; }

  RegistroDados(uint16_t opcao, const std::string& empresa, char* buffer, int32_t tamanho) {
    PoeU16(r(), opcao);
    // Retorno is preset to 0x7777 so a test can tell whether the package wrote it.
    PoeU16(r() + 2, 0x7777);
    // Empresa is cut to 9 bytes; a shorter name leaves the rest zero, and an empty name leaves the
    // whole field zero.
    std::memcpy(r() + 4, empresa.data(), std::min<size_t>(empresa.size(), 9));
    std::memcpy(r() + 13, &tamanho, 4);
    // The pointer's own 8 bytes, so a null buffer reaches the package as eight zero bytes.
    std::memcpy(r() + 17, &buffer, 8);
  }
  // Read through memcpy because the field sits at an odd address.
  int16_t Retorno() {
    int16_t v;
    std::memcpy(&v, r() + 2, 2);
    return v;
  }
};

// A buffer of company records: "A;1\0B;2\0\0", and the records read back from one.
std::string Registros(const std::vector<std::string>& registros) {
  std::string b;
  for (const auto& r : registros) b += r + '\0';
  // The extra NUL is the empty record that ends the list; an empty list gives a single NUL byte.
  return b + '\0';
}

class InterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every test needs the loaded library and the shared drive; ASSERT stops the test before a
    // null export could be called.
    ASSERT_NE(Kap().handle, nullptr) << dlerror();
    ASSERT_NE(Drive(), nullptr);
    gNotificacoes.clear();
  }
  void TearDown() override {
    Kap().Finalize();  // back to the state at load: no table, no class
  }

  // Runs DadosEmpresa on the installation with a buffer of `tamanho` bytes starting as `inicial`
  // (filled with 0xEE after it); returns Retorno and leaves the buffer in buffer_.
  int16_t Dados(uint16_t opcao, const std::string& empresa, const std::string& inicial, int32_t tamanho) {
    // Leaves 16 bytes of 0xEE slack past TamBuffer so any write beyond it shows; a negative size
    // allocates only the slack while the record still carries the negative value.
    buffer_.assign(static_cast<size_t>(std::max(tamanho, 0)) + 16, '\xEE');
    // The initial bytes are clipped to the allocation, and the 0xEE filler follows them.
    std::memcpy(buffer_.data(), inicial.data(), std::min(inicial.size(), buffer_.size()));
    RegistroDados d(opcao, empresa, buffer_.data(), tamanho);
    // The package gets the odd-addressed record, as a host's packed record would hand it over.
    Kap().DadosEmpresa(d.r());
    return d.Retorno();
  }

  // Outlives the call so a test can inspect what the package wrote.
  std::vector<char> buffer_;
  // Scripted message boxes: queued answers are given in order and each box shown is recorded with
  // its title, text and icon.
  forms::MensagensRoteiro caixas_;
};

// ---- exports and visibility ---------------------------------------------------------------------

// The dynamic symbols the library defines, read from its ELF file.
std::vector<std::string> SimbolosExportados(const std::string& arquivo) {
  // The whole file is read into memory, so offsets taken from the headers index straight into it.
  std::ifstream in(arquivo, std::ios::binary);
  const std::string elf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> nomes;
  // A missing file, or one shorter than an ELF64 header, yields no names.
  if (elf.size() < sizeof(Elf64_Ehdr)) return nomes;
  Elf64_Ehdr eh;
  std::memcpy(&eh, elf.data(), sizeof eh);
  auto secao = [&](size_t i) {
    Elf64_Shdr sh;
    // Section header i lies at e_shoff plus i times e_shentsize.
    std::memcpy(&sh, elf.data() + eh.e_shoff + i * eh.e_shentsize, sizeof sh);
    return sh;
  };
  for (size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = secao(i);
    if (sh.sh_type != SHT_DYNSYM) continue;
    // sh_link of the dynamic symbol table gives the section that holds its names.
    const Elf64_Shdr strtab = secao(sh.sh_link);
    for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
      Elf64_Sym s;
      std::memcpy(&s, elf.data() + sh.sh_offset + k * sizeof s, sizeof s);
      // Undefined entries are imports from other libraries and an entry with name offset 0 has no
      // name, so only names this library defines are kept.
      if (s.st_shndx == SHN_UNDEF || s.st_name == 0) continue;
      // st_name is an offset into that string table; the name runs to its NUL.
      nomes.emplace_back(elf.data() + strtab.sh_offset + s.st_name);
    }
  }
  return nomes;
}

std::string Desmangla(const std::string& nome) {
  int status = 0;
  // __cxa_demangle returns memory from malloc, hence std::free as the deleter.
  std::unique_ptr<char, decltype(&std::free)> d(abi::__cxa_demangle(nome.c_str(), nullptr, nullptr, &status),
                                                 &std::free);
  // A name that does not demangle, a plain C name for instance, comes back unchanged.
  return status == 0 && d ? std::string(d.get()) : nome;
}

TEST_F(InterfaceTest, ExportsExactlyTheHostInterfaceAndTheUnitsKeptAsCppNames) {
  std::set<std::string> nomesC;
  std::vector<std::string> outros;
  bool temTZorevIni = false, temLib = false;
  for (const std::string& s : SimbolosExportados(Biblioteca())) {
    // Names without the _Z prefix count as C names, and the set of them must be exactly the five
    // host entry points.
    if (s.rfind("_Z", 0) != 0) {
      nomesC.insert(s);
      continue;
    }
    const std::string d = Desmangla(s);
    // C++ names are allowed only for Info::CallBack and for members of Lib, TZorevIni and TIniSeg;
    // any other is collected in demangled form for the failure message.
    const bool permitido = d == "Info::CallBack(int, int, char*)" || d.rfind("Lib::", 0) == 0 ||
                           d.rfind("TZorevIni::", 0) == 0 || d.rfind("TIniSeg::", 0) == 0;
    if (!permitido) outros.push_back(d);
    // Being allowed is not enough: at least one known member of each kept unit must actually be
    // exported.
    temTZorevIni = temTZorevIni || d.rfind("TZorevIni::GravaVar(", 0) == 0;
    temLib = temLib || d.rfind("Lib::LerEmpresas(", 0) == 0;
  }
  EXPECT_EQ(nomesC, (std::set<std::string>{"ObtemInformacoes", "CallBackInformacoes", "DadosEmpresa", "Initialize",
                                           "Finalize"}));
  EXPECT_TRUE(outros.empty()) << outros.size() << " other names, first: " << outros.front();

  EXPECT_TRUE(temTZorevIni);
  EXPECT_TRUE(temLib);
  // Bound the way a host binds them; the package's own routines stay hidden.
  EXPECT_NE(Kap().CallBack, nullptr);
  // A package routine with C++ linkage outside the allowed units must not resolve.
  EXPECT_EQ(dlsym(Kap().handle, "_ZN4Info18PreencheInfoModuloER11TInfoModulo"), nullptr);
}

TEST_F(InterfaceTest, ModuleRecordIsTheHostsLayoutByteForByte) {
  // Zero-initialized, so every byte not set below must come back as zero.
  std::array<uint8_t, 10459> esperado{};
  PoeTexto(&esperado[0], "1.0.0.1");
  PoeTexto(&esperado[11], "KAP");
  PoeTexto(&esperado[62], "Configurador da rede KAP.\n\n\n\n\n\n(Zorev)");
  PoeU16(&esperado[319], 205);
  PoeU16(&esperado[321], 208);
  PoeU16(&esperado[323], 0);
  PoeU16(&esperado[325], 100);
  PoeU16(&esperado[392], 1);
  PoeTexto(&esperado[394], "Estabelecimento");
  PoeU16(&esperado[427], 1);
  PoeU16(&esperado[429], 0);
  PoeTexto(&esperado[435], "TFormEstabelecimento_205208");
  PoeTexto(&esperado[9944], "Configurador KAP");
  PoeU16(&esperado[10383], 1);

  // One 0xCC guard byte on each side of the 10459-byte area catches a write before its start or
  // past its end.
  std::vector<uint8_t> recebido(10459 + 2, 0xCC);  // the package writes 10459 bytes, no more
  Kap().ObtemInformacoes(recebido.data() + 1);
  EXPECT_EQ(recebido.front(), 0xCC);
  EXPECT_EQ(recebido.back(), 0xCC);
  EXPECT_TRUE(std::equal(esperado.begin(), esperado.end(), recebido.begin() + 1));
  // Repeats the comparison byte by byte only to name the first offset that differs.
  for (size_t i = 0; i < esperado.size(); ++i) {
    if (esperado[i] != recebido[i + 1]) {
      ADD_FAILURE() << "first difference at offset " << i;
      break;
    }
  }
}

// ---- notifications ------------------------------------------------------------------------------

TEST_F(InterfaceTest, NotificationsReachTheHostOnlyAfterItsTableAndOnlyForIndexZero) {
  char texto[] = "dica";
  Kap().CallBack(0, 100, texto);  // no table yet
  EXPECT_TRUE(gNotificacoes.empty());

  auto tabela = TabelaHost(3, &RecebeNotificacao);
  Kap().CallBackInformacoes(tabela.data());
  // Zeroing the caller's table after the call proves the package copied it rather than keeping the
  // pointer.
  tabela.fill(0);  // the package keeps its own copy
  // Index 1 must be dropped; only the index-0 call with code 300 reaches RecebeNotificacao.
  Kap().CallBack(1, 100, texto);
  Kap().CallBack(0, 300, texto);
  ASSERT_EQ(gNotificacoes.size(), 1u);
  EXPECT_EQ(gNotificacoes[0].indice, 0);
  EXPECT_EQ(gNotificacoes[0].codigo, 300);
  EXPECT_EQ(gNotificacoes[0].dados, "dica");
}

TEST_F(InterfaceTest, HostWithoutANotificationProcedureIsNotCalled) {
  // TabelaHost copies the null pointer, so slot 0 is all zero.
  auto tabela = TabelaHost(1, nullptr);
  Kap().CallBackInformacoes(tabela.data());
  char texto[] = "x";
  Kap().CallBack(0, 1, texto);  // slot 0 is empty: nothing is called, nothing breaks
  SUCCEED();
}

// ---- unit start-up ------------------------------------------------------------------------------

TEST_F(InterfaceTest, StartUpRegistersTheScreenOnceAndShutdownRemovesOnlyItsOwn) {
  // With no other holder of the name, start-up registers the screen class and shows no box.
  Kap().Initialize();
  EXPECT_TRUE(forms::ClasseRegistrada("TFormEstabelecimento_205208"));
  EXPECT_TRUE(caixas_.mostradas.empty());
  Kap().Finalize();
  EXPECT_FALSE(forms::ClasseRegistrada("TFormEstabelecimento_205208"));

  // Another module holds the name: "ERRO E4", and our shutdown leaves that class alone.
  ASSERT_TRUE(forms::RegistraClasse("TFormEstabelecimento_205208", [](QWidget*) { return nullptr; }));
  // Start-up cannot register a name another module holds and reports it in a single error box.
  Kap().Initialize();
  ASSERT_EQ(caixas_.mostradas.size(), 1u);
  EXPECT_EQ(caixas_.mostradas[0].titulo, "KAP");
  EXPECT_EQ(caixas_.mostradas[0].texto, "ERRO E4");
  EXPECT_EQ(caixas_.mostradas[0].icone, forms::Icone::Erro);
  // Finalize must remove only a class the package itself registered.
  Kap().Finalize();
  EXPECT_TRUE(forms::ClasseRegistrada("TFormEstabelecimento_205208"));
  // Removes the foreign registration so later tests start without it.
  forms::RemoveClasse("TFormEstabelecimento_205208");
}

// ---- bulk export --------------------------------------------------------------------------------

struct CasoExporta {
  const char* nome;
  bool multiEmpresa;
  std::vector<std::string> empresas;
  std::string kapIni;
  uint16_t opcao;
  std::string empresa;  // the record's Empresa
  int32_t tamanho;      // TamBuffer
  // Expected Retorno of DadosEmpresa.
  int16_t retorno;
  std::string buffer;  // expected start of the buffer ("" : untouched)
};

// gtest prints a parameter through this overload; printing only the name keeps failure messages
// readable.
void PrintTo(const CasoExporta& c, std::ostream* os) { *os << c.nome; }

// Two of the three companies have a code, under lower-case section and key names; AAAA0002 has no
// section, so its code is empty.
const char kTresEmpresas[] =
    "[aaaa0001]\r\ncodigoestabelecimento=111\r\n[aaaa0003]\r\ncodigoestabelecimento=333\r\n";

class ExportaTest : public InterfaceTest, public ::testing::WithParamInterface<CasoExporta> {};

TEST_P(ExportaTest, WritesRecordsEndedByAnEmptyOneWithinTheBuffer) {
  const CasoExporta& c = GetParam();
  // Rewrites the configuration folder for this case before the call.
  kaptest::Prepara(*Drive(), Instalacao{c.multiEmpresa, "NAO", c.empresas, c.kapIni});
  const int32_t tamanho = c.tamanho;
  // The buffer starts with no initial bytes, so anything before the 0xEE filler was written by the
  // package.
  EXPECT_EQ(Dados(c.opcao, c.empresa, "", tamanho), c.retorno);
  if (c.buffer.empty()) {
    EXPECT_EQ(buffer_[0], '\xEE') << "the buffer must stay untouched";
  } else {
    EXPECT_EQ(std::string(buffer_.data(), c.buffer.size()), c.buffer);
    // The byte right after the expected records must still be filler: nothing follows the
    // terminating empty record.
    EXPECT_EQ(buffer_[c.buffer.size()], '\xEE');
  }
  // Index TamBuffer is the first byte outside the buffer the package was given.
  EXPECT_EQ(buffer_[static_cast<size_t>(tamanho)], '\xEE') << "written past TamBuffer";
  EXPECT_TRUE(caixas_.mostradas.empty());
}

// The registered companies, in the order the installation lists them.
const std::vector<std::string> kEmpresas = {"AAAA0001", "AAAA0002", "AAAA0003"};

// Retorno counts the records written, 0 when none: option 0 skips companies with an empty code,
// option 3 lists them, a named Empresa exports that one only, and a single-company installation
// exports section 00000000 even with its key in mixed case. A 12-character record needs TamBuffer
// 15: 14 gives -1 with nothing written, and with 16 the first record stays while the second does
// not fit, again -1.
INSTANTIATE_TEST_SUITE_P(
    Casos, ExportaTest,
    ::testing::Values(
        CasoExporta{"EmptyCodesSkippedAmongSeveral", true, kEmpresas, kTresEmpresas, 0, "", 4096, 2,
                    Registros({"AAAA0001;111", "AAAA0003;333"})},
        CasoExporta{"EmptyCodesIncludedWithOption3", true, kEmpresas, kTresEmpresas, 3, "", 4096, 3,
                    Registros({"AAAA0001;111", "AAAA0002;", "AAAA0003;333"})},
        CasoExporta{"SingleCompanyWithAnEmptyCode", true, kEmpresas, kTresEmpresas, 0, "AAAA0002", 4096, 1,
                    Registros({"AAAA0002;"})},
        CasoExporta{"SingleCompanyInstallation", false, {}, "[00000000]\r\nCodigoEstabelecimento=9\r\n", 0, "", 4096, 1,
                    Registros({"00000000;9"})},
        CasoExporta{"BufferOfRecordPlus2IsTooSmall", true, {"AAAA0001"}, kTresEmpresas, 0, "", 12 + 2, -1, ""},
        CasoExporta{"BufferOfRecordPlus3Holds", true, {"AAAA0001"}, kTresEmpresas, 0, "", 12 + 3, 1,
                    Registros({"AAAA0001;111"})},
        CasoExporta{"SecondRecordDoesNotFit", true, kEmpresas, kTresEmpresas, 0, "", 12 + 4, -1,
                    Registros({"AAAA0001;111"})},
        CasoExporta{"NoCompanyLeavesTheBufferUntouched", true, {}, kTresEmpresas, 0, "", 4096, 0, ""},
        CasoExporta{"EveryCompanySkipped", true, {"AAAA0002", "AAAA0004"}, kTresEmpresas, 0, "", 4096, 0, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(InterfaceTest, ExportToANullBufferWritesNothing) {
  kaptest::Prepara(*Drive(), Instalacao{true, "NAO", kEmpresas, kTresEmpresas});
  // A null Buffer pointer together with a positive TamBuffer.
  RegistroDados d(0, "", nullptr, 4096);
  Kap().DadosEmpresa(d.r());
  EXPECT_EQ(d.Retorno(), -1);
}

TEST_F(InterfaceTest, UnknownOperationAnswersMinus100AndTouchesNothing) {
  kaptest::Prepara(*Drive(), Instalacao{true, "NAO", kEmpresas, kTresEmpresas});
  // Option 7 names no operation: the package answers -100 and KAP.ini stays as prepared.
  EXPECT_EQ(Dados(7, "", Registros({"AAAA0001;9"}), 64), -100);
  EXPECT_EQ(kaptest::LeKapIni(*Drive()), kTresEmpresas);
  EXPECT_TRUE(caixas_.mostradas.empty());
}

// ---- bulk erase ---------------------------------------------------------------------------------

TEST_F(InterfaceTest, EraseRemovesTheSectionsOfTheListedCompanies) {
  // Adds a section that belongs to no registered company.
  kaptest::Prepara(*Drive(), Instalacao{true, "NAO", kEmpresas, kTresEmpresas + std::string("[outra]\r\nx=1\r\n")});
  // Option 2 with a named company erases that company's section and answers 1.
  EXPECT_EQ(Dados(2, "AAAA0003", "", 0), 1);
  EXPECT_EQ(kaptest::Valor("AAAA0003", "CodigoEstabelecimento"), "");
  EXPECT_EQ(kaptest::Valor("AAAA0001", "CodigoEstabelecimento"), "111");

  EXPECT_EQ(Dados(2, "", "", 0), 3);  // every registered company, with or without a section
  EXPECT_EQ(kaptest::Valor("AAAA0001", "CodigoEstabelecimento"), "");
  EXPECT_EQ(kaptest::Valor("outra", "x"), "1");  // not a registered company: kept
}

// The erase of every company rewrites KAP.ini once, and leaves it byte for byte as erasing the
// companies one at a time does: every copy of a company's section in any case, sections of
// companies not registered kept, the file gone when nothing is left.
TEST_F(InterfaceTest, EraseOfEveryCompanyEndsAsErasingThemOneByOne) {
  // Five companies; each initial file below leaves some of them without a section.
  const std::vector<std::string> empresas = {"AAAA0001", "AAAA0002", "AAAA0003", "AAAA0004", "AAAA0005"};
  const std::string kaps[] = {
      "; cabecalho\r\n[aaaa0001]\r\ncodigoestabelecimento=111\r\n\r\n[outra]\r\nx=1\r\n"
      "  [ AAAA0003 ]  \r\ncodigoestabelecimento=333\r\n[Aaaa0001]\r\nterminallogico=00000001\r\n"
      "[aaaa0009]\r\ncodigoestabelecimento=999",
      "\xEF\xBB\xBF[aaaa0002]\nx=2\n[aaaa0005]\ny=5\n",
      "[aaaa0004]\r\ncodigoestabelecimento=4\r\n",
  };
  // Each initial file is erased twice from the same preparation: once company by company, once
  // with an empty Empresa.
  for (const std::string& kap : kaps) {
    SCOPED_TRACE(kap);
    kaptest::Prepara(*Drive(), Instalacao{true, "NAO", empresas, kap});
    // Erasing one company answers 1 even when it has no section.
    for (const std::string& e : empresas) EXPECT_EQ(Dados(2, e, "", 0), 1);
    const std::string umaAUma = kaptest::LeKapIni(*Drive());
    // Whether the file still exists after the single erasures, which the erase of all must match.
    const bool existia = !kaptest::CaminhoKapIni(*Drive()).empty();

    kaptest::Prepara(*Drive(), Instalacao{true, "NAO", empresas, kap});
    // The erase of all answers the number of registered companies.
    EXPECT_EQ(Dados(2, "", "", 0), static_cast<int16_t>(empresas.size()));
    EXPECT_EQ(kaptest::LeKapIni(*Drive()), umaAUma);
    EXPECT_EQ(!kaptest::CaminhoKapIni(*Drive()).empty(), existia);
  }
}

// ---- bulk import --------------------------------------------------------------------------------

struct CasoImporta {
  const char* nome;
  const char* permiteDuplicidade;
  std::vector<std::string> registros;
  // Answers queued for the question boxes, consumed in order.
  std::vector<forms::Botao> respostas;
  int16_t retorno;
  std::vector<std::string> caixas;             // texts shown, in order
  std::vector<std::pair<std::string, std::string>> codigos;  // company, code after the import
};

void PrintTo(const CasoImporta& c, std::ostream* os) { *os << c.nome; }

// Closing box when the import ran to its end; kIncompleta is shown when a No answer stopped it.
const char kFinalizada[] = "A importação foi finalizada.";
const char kIncompleta[] = "A importação não foi efetuada completamente.";

// Question when two records of one import carry the same code: e is the later company, ei the
// earlier one.
std::string IgualAo(const std::string& e, const std::string& ei) {
  return "Código do Estabelecimento da empresa [" + e + "] é igual ao da empresa [" + ei +
         "], portanto será desconsiderado. Deseja continuar?";
}
// Question when KAP.ini already holds the code under another company ek.
std::string UsadoPor(const std::string& e, const std::string& ek) {
  return "Código do Estabelecimento da empresa [" + e + "] já está sendo usado pela empresa [" + ek +
         "], portanto será desconsiderado. Deseja continuar?";
}

// Notice, with no question, for a code that has characters other than digits.
std::string NaoDigitos(const std::string& e) {
  return "O Código do Estabelecimento da empresa [" + e +
         "] contém caracteres que não são dígitos, portanto será desconsiderado.";
}

class ImportaTest : public InterfaceTest, public ::testing::WithParamInterface<CasoImporta> {};

// KAP.ini at the start: AAAA0003 has 333.
TEST_P(ImportaTest, AsksAboutDuplicatesAndWritesWhatIsTaken) {
  const CasoImporta& c = GetParam();
  // AAAA0003 holds 333 before the import, the code the "used by another company" cases collide
  // with.
  kaptest::Prepara(*Drive(), Instalacao{true, c.permiteDuplicidade, kEmpresas,
                                       "[aaaa0003]\r\ncodigoestabelecimento=333\r\n"});
  // Queues this case's answers; the boxes actually shown are compared with c.caixas after the
  // call.
  for (auto r : c.respostas) caixas_.Responde(r);
  const std::string buffer = Registros(c.registros);
  // Option 1 imports; TamBuffer covers the whole buffer, the final empty record included.
  EXPECT_EQ(Dados(1, "", buffer, static_cast<int32_t>(buffer.size())), c.retorno);
  EXPECT_EQ(caixas_.Textos(), c.caixas);
  for (const auto& [empresa, codigo] : c.codigos) {
    EXPECT_EQ(kaptest::Valor(empresa, "CodigoEstabelecimento"), codigo) << empresa;
  }
}

// With PermiteDuplicidade "NAO" a repeated code asks once per record, naming the first earlier
// holder; Yes skips that record and goes on, No stops and keeps what was written before. Codes are
// trimmed ("AAAA0002; 22 " stores 22), 16 characters are refused with a notice while 15 are taken,
// a seven-character company is passed over without a box, "sim" lets duplicates through unasked,
// and a company repeating its own code asks nothing.
INSTANTIATE_TEST_SUITE_P(
    Casos, ImportaTest,
    ::testing::Values(
        CasoImporta{"TakesNewCodes", "NAO", {"AAAA0001;11", "AAAA0002; 22 "}, {}, 4, {kFinalizada},
                    {{"AAAA0001", "11"}, {"AAAA0002", "22"}, {"AAAA0003", "333"}}},
        CasoImporta{"RepeatedInsideYesSkips", "NAO", {"AAAA0001;11", "AAAA0002;11"}, {BotaoSim}, 3,
                    {IgualAo("AAAA0002", "AAAA0001"), kFinalizada}, {{"AAAA0001", "11"}, {"AAAA0002", ""}}},
        CasoImporta{"RepeatedInsideNamesTheFirstEarlierRecord", "NAO",
                    {"AAAA0001;11", "AAAA0002;11", "AAAA0003;11"}, {BotaoSim, BotaoSim}, 4,
                    {IgualAo("AAAA0002", "AAAA0001"), IgualAo("AAAA0003", "AAAA0001"), kFinalizada},
                    {{"AAAA0001", "11"}, {"AAAA0002", ""}, {"AAAA0003", "333"}}},
        CasoImporta{"RepeatedInsideNoStopsWithEarlierWritten", "NAO", {"AAAA0001;11", "AAAA0002;11", "AAAA0003;44"},
                    {BotaoNao}, 4, {IgualAo("AAAA0002", "AAAA0001"), kIncompleta},
                    {{"AAAA0001", "11"}, {"AAAA0002", ""}, {"AAAA0003", "333"}}},
        CasoImporta{"UsedByAnotherCompanyYesSkips", "NAO", {"AAAA0001;333", "AAAA0002;7"}, {BotaoSim}, 3,
                    {UsadoPor("AAAA0001", "AAAA0003"), kFinalizada}, {{"AAAA0001", ""}, {"AAAA0002", "7"}}},
        CasoImporta{"UsedByAnotherCompanyNoStops", "NAO", {"AAAA0002;7", "AAAA0001;333"}, {BotaoNao}, 3,
                    {UsadoPor("AAAA0001", "AAAA0003"), kIncompleta}, {{"AAAA0002", "7"}, {"AAAA0001", ""}}},
        CasoImporta{"DuplicatesPermittedAskNothing", "sim", {"AAAA0001;333", "AAAA0002;333"}, {}, 4, {kFinalizada},
                    {{"AAAA0001", "333"}, {"AAAA0002", "333"}}},
        CasoImporta{"OwnCodeAsksNothing", "NAO", {"AAAA0003;333", "AAAA0003;333"}, {}, 4, {kFinalizada},
                    {{"AAAA0003", "333"}}},
        CasoImporta{"SixteenCharactersRefused", "NAO", {"AAAA0001;1234567890123456", "AAAA0002;123456789012345"}, {},
                    4,
                    {"O Código do Estabelecimento da empresa [AAAA0001] possui mais de 15 dígitos, portanto será "
                     "desconsiderado.",
                     kFinalizada},
                    {{"AAAA0001", ""}, {"AAAA0002", "123456789012345"}}},
        CasoImporta{"SevenCharacterCompanyPassedOver", "NAO", {"AAAA001;5", "AAAA0001;6"}, {}, 3, {kFinalizada},
                    {{"AAAA001", ""}, {"AAAA0001", "6"}}},
        CasoImporta{"EmptyCodeWritesNothingButCounts", "NAO", {"AAAA0001;"}, {}, 2, {kFinalizada},
                    {{"AAAA0001", ""}}},
        // Only digits are taken, as on the screen; a refused record is named and not counted,
        // and raises no duplicate question.
        CasoImporta{"CodesThatAreNotDigitsAreRefusedAndNotCounted", "NAO",
                    {"AAAA0001;ABC12", "AAAA0002;a=b", "AAAA0003;\x80\xFF", "AAAA0002;abc12", "AAAA0001;12\r\n[x]",
                     "AAAA0002;55"},
                    {}, 7,
                    {NaoDigitos("AAAA0001"), NaoDigitos("AAAA0002"), NaoDigitos("AAAA0003"), NaoDigitos("AAAA0002"),
                     NaoDigitos("AAAA0001"), kFinalizada},
                    {{"AAAA0001", ""}, {"AAAA0002", "55"}, {"AAAA0003", "333"}}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(InterfaceTest, ImportReadsNothingPastTamBuffer) {
  kaptest::Prepara(*Drive(), Instalacao{true, "NAO", kEmpresas, ""});
  struct Caso {
    std::string bytes;
    int16_t retorno;
    const char* aaaa0001;
  } casos[] = {
      {"AAAA0001;12", 0, ""},                         // no NUL inside the buffer: no record
      {std::string("AAAA0001;12\0AAAA0002;34", 23), 2, "12"},  // the unterminated second is not read
      {"", 0, ""},
  };
  for (const Caso& c : casos) {
    // Each case starts from a fresh installation, so only its own bytes can have written codes.
    kaptest::Prepara(*Drive(), Instalacao{true, "NAO", kEmpresas, ""});
    // Drops the boxes of the previous case.
    caixas_.mostradas.clear();
    // TamBuffer is the exact byte count, with no NUL after it.
    EXPECT_EQ(Dados(1, "", c.bytes, static_cast<int32_t>(c.bytes.size())), c.retorno) << c.bytes;
    EXPECT_EQ(kaptest::Valor("AAAA0001", "CodigoEstabelecimento"), c.aaaa0001);
    EXPECT_EQ(kaptest::Valor("AAAA0002", "CodigoEstabelecimento"), "");
  }
  // A null buffer with TamBuffer 100 imports nothing and answers 0, where export answered -1.
  RegistroDados nulo(1, "", nullptr, 100);
  Kap().DadosEmpresa(nulo.r());
  EXPECT_EQ(nulo.Retorno(), 0);
}

}  // namespace
