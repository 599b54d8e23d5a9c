// RKAP's day-file reader as a fuzz target: whatever the module's log files, the store file
// and the log settings hold, RKAP lists, totals and lays out the report of every kind
// without reading outside what it was given, and every grid cell stays printable.
//
// One input is six logical files cut at fuzz::kSeparador: options, config/comunic.cnf,
// config/ConfLog.ini, the logs of 05/03 of two companies (the first is also the single
// log), and config/Geral.001 (the log mode when ConfLog.ini names none). The options are:
// byte 0 a set of switches (PDV filter, company filter, one company or all of them), then
// the PDV prefix and the company prefix the filters use, split at the first ';'. They are
// written under a drive root of the harness's own.
//
// CI runs it through rkap_log_replay.cpp over the seeds in sementes/rkap_log and their
// mutations; with clang and ZOREV_FUZZ it is also the libFuzzer target rkap_log_fuzz.
#include "report-tool/fuzz/rkap_log_fuzz.h"

#include <string>
#include <vector>

#include "forms/mensagens.h"
#include "forms/relatorio.h"
#include "module/fuzz/sementes.h"
#include "platform/paths.h"
#include "report-tool/core/listagem.h"
#include "report-tool/core/relatorio_kap.h"

namespace {

constexpr char kDia[] = "05/03";

struct Ambiente {
  fuzz::RaizTemporaria raiz;
  forms::MensagensRoteiro mensagens;
  rkap::PastasRkap pastas = rkap::MontaPastas("/rkap/");

  Ambiente() { plat::SetDriveRoot(raiz.raiz()); }

  // The files of this input, replacing the last input's.
  void Grava(const std::vector<std::string>& p) const {
    raiz.Grava("/rkap/config/comunic.cnf", p[1]);
    raiz.Grava("/rkap/config/ConfLog.ini", p[2]);
    raiz.Grava("/rkap/log/LOG_0305.kap", p[3]);
    raiz.Grava("/rkap/log/Empresas/EMPR0001/LOG_0305.kap", p[3]);
    raiz.Grava("/rkap/log/Empresas/EMPR0002/LOG_0305.kap", p[4]);
    raiz.Grava("/rkap/config/Geral.001", p[5]);
  }
};

Ambiente& Amb() {
  static Ambiente a;
  return a;
}

// Every row listed is counted once in the general total, and no other total counts more;
// every amount stays a digit string.
void ConfereTotais(const rkap::Totais& t, size_t linhas) {
  if (static_cast<size_t>(t.TotalGeral.quantidade) != linhas) __builtin_trap();
  for (const rkap::Acumulador* a : {&t.TotalGeral, &t.TotalPendente, &t.TotalCadConsumidor, &t.TotalAcumPtos,
                                    &t.TotalEstornoPtos, &t.TotalResgatePtos}) {
    if (a->quantidade < 0 || a->quantidade > t.TotalGeral.quantidade || a->valor.empty()) __builtin_trap();
    for (char c : a->valor) {
      if (c < '0' || c > '9') __builtin_trap();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Ambiente& a = Amb();
  const std::vector<std::string> p = fuzz::Partes(data, size, 6);
  a.Grava(p);
  a.mensagens.mostradas.clear();

  const uint8_t opcoes = fuzz::Byte(p[0], 0);
  const std::string filtros = p[0].size() > 1 ? p[0].substr(1) : std::string();
  const size_t pontoVirgula = filtros.find(';');

  std::string loja;
  rkap::LeCodigoLoja(a.pastas.comunic, loja);
  if (loja.size() > 5 * 2) __builtin_trap();  // 5 characters, each at most 2 UTF-8 bytes
  fuzz::ConfereImprimivel(loja);
  const bool porEmpresa = rkap::LogPorEmpresa(rkap::LeTipoLog(a.pastas.config));
  const rkap::ListaDatas datas = rkap::MontaListaDatas(a.pastas, porEmpresa, nullptr);

  rkap::PedidoListagem pedido;
  pedido.ddmm = kDia;
  pedido.porEmpresa = porEmpresa;
  pedido.todasEmpresas = (opcoes & 4) != 0;
  pedido.empresas = rkap::MontaListaEmpresas(a.pastas, kDia);
  pedido.empresa = pedido.empresas.empty() ? "EMPR0001" : pedido.empresas.back();
  if (opcoes & 1) pedido.filtro.pdv = filtros.substr(0, pontoVirgula);
  if ((opcoes & 2) && pontoVirgula != std::string::npos) pedido.filtro.empresa = filtros.substr(pontoVirgula + 1);

  for (int tipo : {rkap::kRelatorioTodas, rkap::kRelatorioCadConsumidor, rkap::kRelatorioAcumPtos,
                   rkap::kRelatorioEstornoPtos, rkap::kRelatorioResgatePtos, rkap::kRelatorioPendencias}) {
    pedido.filtro.tipoRelatorio = tipo;
    const rkap::ResultadoListagem r = rkap::ListaDia(a.pastas, pedido, nullptr);
    for (const rkap::LinhaGrade& l : r.linhas) {
      if (l.arquivo < 0 || static_cast<size_t>(l.arquivo) >= r.arquivos.size()) __builtin_trap();
      for (const std::string& c : l.celulas) fuzz::ConfereImprimivel(c);
    }
    ConfereTotais(r.totais, r.linhas.size());
    for (const std::string& t : rkap::TextoTotais(r.totais, tipo)) fuzz::ConfereImprimivel(t);
    const forms::Relatorio relatorio = rkap::MontaRelatorioKap(kDia, "12/03/2026", "10:11:12", r.linhas);
    forms::RenderizaTexto(relatorio);
  }
  return 0;
}
