// config-host: a stand-in for the switch's configuration host. It loads the ksKAP package,
// shows its screens inside its window, and runs its bulk operations from the command line.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "basico/legivel.h"
#include "forms/mensagens.h"
#include "forms/mensagens_qt.h"
#include "forms/sessao.h"
#include "forms/traducoes.h"
#include "switch/config-host/dados.h"
#include "switch/config-host/janela.h"
#include "switch/config-host/mensagens_terminal.h"
#include "switch/config-host/pacote.h"

namespace {

const char kUsage[] =
    "Usage: config-host [--nivel N] [--modo C] [operation]\n"
    "\n"
    "Loads the ksKAP package (libksKAP.so beside this program, else the one the build made),\n"
    "runs its start-up and hands it the host's callback table.\n"
    "\n"
    "Without an operation it opens the host's window: the package's menu lists its screens;\n"
    "choosing one creates it by its class name inside the window. The status bar shows the\n"
    "screen's hints and the selected company.\n"
    "\n"
    "Options:\n"
    "  --nivel N            privilege level of the host's user (default 1; 2 may not edit)\n"
    "  --modo C             screen mode handed to the screens: 8 company fixed, 2 read-only,\n"
    "                       anything else normal (default 0)\n"
    "  --help, -h           show this text\n"
    "\n"
    "Operations (DadosEmpresa, no window; the package's messages are printed):\n"
    "  --exportar           print the establishment code of every company that has one\n"
    "  --exportar-vazios    the same, companies without a code included\n"
    "  --importar FILE      take the records of FILE, one \"EMPRESA;CODIGO\" a line; a line\n"
    "                       of another form, which the package would pass over without a\n"
    "                       word, is named first with what becomes of it\n"
    "  --apagar EMPRESA     erase the settings of that company (a registered 8-character code)\n"
    "  --apagar-todas       erase the settings of every company\n"
    "Each prints \"Retorno: N (MEANING)\", the package's answer and what it means:\n"
    "  an export     \"Retorno: N (N record(s) exported)\", then the records, one a line, or\n"
    "                \"Retorno: -1 (the records do not fit in 16 MiB)\"\n"
    "  an import     \"Retorno: N (R record(s) read + T counted as taken)\", N being R + T\n"
    "                (taken: written, or with an empty code or one over 15 digits; at 32767,\n"
    "                \"the most it holds: records read plus records counted as taken\"), then\n"
    "                a line with the records read, taken and left out\n"
    "  an erase      \"Retorno: N (settings of N company(ies) erased)\", then a line saying so\n"
    "  any of them   \"Retorno: -100 (operation not run by the package)\"\n"
    "Only --importar asks questions, on the terminal (S for Sim, N for Não; Enter or\n"
    "the end of input gives the answer marked *): whether to go on when a record's establishment\n"
    "code repeats an earlier record's or another company's, where the configuration does not\n"
    "permit duplicates. The exports and the erases ask nothing.\n"
    "\n"
    "Exit status: 0 done, 1 the package could not be loaded or answered below 0, 2 usage or a\n"
    "company code that is not registered.\n";

// Janela, the default, means no operation was given, so the window opens. The parser's operacao
// lambda treats any other value as an operation already chosen.
enum class Operacao { Janela, Exportar, ExportarVazios, Importar, Apagar, ApagarTodas };

// argumento holds the import file for Importar or the company code for Apagar. nivel is
// range-checked at parsing because Carrega narrows it to int16.
struct Opcoes {
  int nivel = 1;
  char modo = '0';
  Operacao operacao = Operacao::Janela;
  std::string argumento;
};

// The texts printed below may hold an argument, a file's name or content, or the package's
// records: each goes out through TextoLegivel, so no control byte reaches the terminal.
int Uso(const std::string& erro) {
  // Usage errors exit with status 2, so main returns Uso's result directly.
  std::fprintf(stderr, "config-host: %s (see --help)\n", TextoLegivel(erro).c_str());
  return 2;
}

bool Carrega(host::Pacote& pacote, const Opcoes& op, std::string* erro) {
  // The package path comes from PacotePadrao. JanelaHost::Notificacao is handed over in
  // command-line mode too; no JanelaHost is built there, so it has no open window to reach and
  // drops each notification.
  return pacote.Carrega(host::PacotePadrao(), static_cast<int16_t>(op.nivel), &host::JanelaHost::Notificacao, erro);
}

int Imprime(const host::Resultado& r, host::TipoDados tipo, size_t lidos = 0) {
  // Only an export fills registros, so the other operations print the Retorno line alone. The exit
  // status is 1 for any negative Retorno, such as an export's -1 when 16 MiB is not enough, and 0
  // otherwise.
  std::printf("Retorno: %d (%s)\n", r.retorno, host::SignificadoRetorno(tipo, r.retorno, lidos).c_str());
  for (const std::string& reg : r.registros) std::printf("%s\n", TextoLegivel(reg).c_str());
  return r.retorno < 0 ? 1 : 0;
}

// A line of a file as a message quotes it: its first 40 bytes.
constexpr size_t kMaxCitacao = 40;

// An import's Retorno is two counts added together: the records handed over, and those the
// package counted as taken (written, or with an empty code or one over 15 digits, which it
// counts without writing).
int ImprimeImportacao(const host::Resultado& r, size_t lidos) {
  const int status = Imprime(r, host::TipoDados::Importacao, lidos);
  if (r.retorno < 0) return status;
  // Retorno is the records read plus those taken, so taken is Retorno minus read. For example, 5
  // records handed over and a Retorno of 7 give 2 taken and 3 left out.
  const long tomados = static_cast<long>(r.retorno) - static_cast<long>(lidos);
  // With no records there is nothing to split. At INT16_MAX Retorno is treated as at its limit, so
  // only the count of records read is printed.
  if (lidos == 0) {
    std::printf("No record to import.\n");
  } else if (r.retorno == INT16_MAX) {
    std::printf("%zu records read; the count of records taken does not fit in Retorno.\n", lidos);
  } else {
    std::printf("%zu records read, %ld counted as taken (written, or with an empty code or one over 15 "
                "digits), %ld left out.\n",
                lidos, tomados, static_cast<long>(lidos) - tomados);
  }
  return status;
}

// Erases one registered company's settings; any other code is refused before the package
// sees it, since the package takes a code of another length for "every company".
int ApagaUma(const host::Pacote& pacote, const std::string& empresa) {
  // The code is checked against an export that includes the companies without a code, so a
  // registered company with an empty establishment code can still be erased. Only an 8-character
  // code is searched for; any other length stays unregistered.
  bool registrada = false;
  if (empresa.size() == 8) {
    for (const std::string& reg : host::Exporta(pacote, true).registros) {
      // This compares the first 9 bytes, the code plus ';', ignoring case. For example, "abcd1234"
      // matches the record "ABCD1234;77".
      registrada = registrada || strncasecmp(reg.c_str(), (empresa + ";").c_str(), 9) == 0;
    }
  }
  if (!registrada) {
    std::fprintf(stderr,
                 "config-host: \"%s\" is not a registered company (an 8-character code); nothing erased. "
                 "--apagar-todas erases every company.\n",
                 TextoLegivel(empresa).c_str());
    // This is the same exit status as a usage error, and the package is never asked to erase
    // anything.
    return 2;
  }
  const host::Resultado r = host::Apaga(pacote, empresa);
  const int status = Imprime(r, host::TipoDados::Apagamento);
  if (r.retorno >= 0) std::printf("Erased the settings of company %s.\n", TextoLegivel(empresa).c_str());
  return status;
}

int ApagaTodas(const host::Pacote& pacote) {
  // An empty company code asks the package to erase every company.
  const host::Resultado r = host::Apaga(pacote, "");
  const int status = Imprime(r, host::TipoDados::Apagamento);
  if (r.retorno >= 0) std::printf("Erased the settings of %d companies.\n", r.retorno);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Opcoes op;
  // Options may come in any order. An option that takes a value consumes the next argument with
  // ++i; when that argument is missing, the option falls through to the unknown-option error.
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto operacao = [&](Operacao o) {
      if (op.operacao != Operacao::Janela) return false;
      op.operacao = o;
      return true;
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a == "--nivel" && i + 1 < argc) {
      char* fim = nullptr;
      const long n = std::strtol(argv[++i], &fim, 10);
      // The whole argument must be a number within int16, since the level reaches the package as
      // an int16. For example, "3x" and "40000" are both refused.
      if (*fim != '\0' || n < INT16_MIN || n > INT16_MAX) return Uso("bad value for --nivel");
      op.nivel = static_cast<int>(n);
    } else if (a == "--modo" && i + 1 < argc) {
      if (std::strlen(argv[++i]) != 1) return Uso("--modo takes one character");
      op.modo = argv[i][0];
    } else if (a == "--exportar") {
      if (!operacao(Operacao::Exportar)) return Uso("one operation at a time");
    } else if (a == "--exportar-vazios") {
      if (!operacao(Operacao::ExportarVazios)) return Uso("one operation at a time");
    } else if (a == "--importar" && i + 1 < argc) {
      if (!operacao(Operacao::Importar)) return Uso("one operation at a time");
      op.argumento = argv[++i];
    } else if (a == "--apagar") {
      if (!operacao(Operacao::Apagar)) return Uso("one operation at a time");
      // A following argument that starts with "--" is an option, not a code. So "--apagar
      // --exportar" is refused with a hint at --apagar-todas. The operation is recorded first, so
      // "--exportar --apagar X" is reported as a second operation.
      if (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0) {
        return Uso("--apagar takes a company code; --apagar-todas erases every company");
      }
      op.argumento = argv[++i];
    } else if (a == "--apagar-todas") {
      if (!operacao(Operacao::ApagarTodas)) return Uso("one operation at a time");
    } else {
      return Uso("unknown option or missing value: " + a);
    }
  }

  if (op.operacao != Operacao::Janela) {
    // On the command-line path no QApplication is built. The package's messages, including the
    // import's questions, are shown and answered on stdin and stdout.
    host::MensagensTerminal terminal(stdin, stdout);
    forms::InstalaServicoMensagens(&terminal);
    int status = 1;
    {
      host::Pacote pacote;
      std::string erro;
      if (!Carrega(pacote, op, &erro)) {
        std::fprintf(stderr, "config-host: %s\n", TextoLegivel(erro).c_str());
      } else if (op.operacao == Operacao::Importar) {
        std::vector<std::string> registros;
        std::vector<size_t> linhas;
        if (!host::LeArquivoRegistros(op.argumento, registros, &erro, &linhas)) {
          std::fprintf(stderr, "config-host: %s\n", TextoLegivel(erro).c_str());
        } else {
          // Records outside the package's format are named with their file line numbers before the
          // import. All of them are still handed to Importa and counted in lidos.
          for (size_t i = 0; i < registros.size(); ++i) {
            const std::string motivo = host::ForaDoFormato(registros[i]);
            if (!motivo.empty()) {
              // linhas runs parallel to registros, both filled by LeArquivoRegistros. The quoted
              // line is kept to kMaxCitacao bytes.
              std::printf("Line %zu (\"%s\") %s.\n", linhas[i], Citacao(registros[i], kMaxCitacao).c_str(),
                          motivo.c_str());
            }
          }
          status = ImprimeImportacao(host::Importa(pacote, registros), registros.size());
        }
      } else if (op.operacao == Operacao::Apagar) {
        status = ApagaUma(pacote, op.argumento);
      } else if (op.operacao == Operacao::ApagarTodas) {
        status = ApagaTodas(pacote);
      } else {
        // The remaining case is Exportar or ExportarVazios; the companies without a code are
        // included only for ExportarVazios.
        status = Imprime(host::Exporta(pacote, op.operacao == Operacao::ExportarVazios), host::TipoDados::Exportacao);
      }
    }
    // The service is removed before terminal goes out of scope, because the service holds
    // terminal's address.
    forms::InstalaServicoMensagens(nullptr);
    return status;
  }

  forms::PreparaSessaoDesktop();
  QApplication app(argc, argv);
  forms::CarregaTraducoesQt();
  QApplication::setApplicationName(QStringLiteral("config-host"));
  forms::MensagensQt caixas;
  // The message service is installed before the package is loaded, so a load failure appears as a
  // message box.
  forms::InstalaServicoMensagens(&caixas);
  int status = 1;
  {
    host::Pacote pacote;
    std::string erro;
    if (!Carrega(pacote, op, &erro)) {
      forms::MostraMensagem("config-host", "O pacote não pôde ser carregado: " + erro, forms::Icone::Erro);
    } else {
      host::JanelaHost janela(pacote, op.modo);
      janela.show();
      // The status is the event loop's exit code; it stays 1 when the package failed to load.
      status = app.exec();
    }
  }
  // As on the command-line path, the message service is removed before caixas is destroyed.
  forms::InstalaServicoMensagens(nullptr);
  return status;
}
