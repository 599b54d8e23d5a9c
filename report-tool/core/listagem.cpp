/*
 * Supplies everything the main window needs to find and list a day. It works out the folders from
 * the process's base and reads the store code and the log mode from the configuration. It offers
 * the days named by the log files, checks a typed date and finds the companies holding a given
 * day. ListaDia picks the file or files and hands each to LeArquivoLog. That function reads
 * records in blocks, unscrambles them, filters them through AvaliaRegistroLog, then decodes, turns
 * into grid rows and totals the records that pass, all into one shared ResultadoListagem. The
 * window's totals text and titles are built here too.
 */
#include "report-tool/core/listagem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "forms/mensagens.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace rkap {
namespace {

// Formatted with three digits, this names the ConfLog.ini section "LogRede_208" that LeTipoLog
// reads first.
constexpr int kRede = 208;
// Records read per system call; the file is still taken record by record.
constexpr size_t kRegistrosPorLeitura = 256;

bool ArquivoRegular(const std::string& caminho) {
  const uint32_t atributos = plat::FileAttributes(caminho.c_str());
  return atributos != plat::kInvalidAttributes &&
         (atributos & (plat::kAttrDirectory | plat::kAttrDevice)) == 0;
}

std::string NomeDoCaminho(const std::string& caminho) {
  const size_t barra = caminho.find_last_of("/\\");
  return barra == std::string::npos ? caminho : caminho.substr(barra + 1);
}

bool Digito(char c) { return c >= '0' && c <= '9'; }

// 1 or 2 digits (or 1 to 4 for a year) as a number; -1 otherwise.
int Numero(std::string_view s, size_t maxDigitos) {
  // Empty, over-long or non-digit text gives -1, which DiaMesValido then rejects along with
  // out-of-range values.
  if (s.empty() || s.size() > maxDigitos) return -1;
  int n = 0;
  for (char c : s) {
    if (!Digito(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::string DiaMes(int dia, int mes) {
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02d/%02d", dia, mes);
  return texto;
}

void Mensagem(const std::string& texto) {
  forms::MostraMensagem(kTituloPrograma, texto, forms::Icone::Nenhum);
}

}  // namespace

// ---- Folders ----------------------------------------------------------------------------

std::string BaseDoProcesso() {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string atual = fs::current_path(ec).string();
  // With no usable current folder, the parent is given relative to it.
  if (ec || atual.empty()) return "../";
  std::string raiz = plat::DriveRoot();
  const fs::path raizCanonica = fs::weakly_canonical(raiz, ec);
  if (!ec) raiz = raizCanonica.string();
  while (!raiz.empty() && raiz.back() == '/') raiz.pop_back();
  std::string sistema;
  if (raiz.empty()) {
    sistema = atual;
  } else if (atual == raiz) {
    sistema = "/";
  } else if (atual.size() > raiz.size() && atual.compare(0, raiz.size(), raiz) == 0 && atual[raiz.size()] == '/') {
    sistema = atual.substr(raiz.size());
  } else {
    return "../";  // outside the drive root: the parent as seen from here
  }
  // Keeps everything up to and including the last slash, the parent of the current folder. With
  // root R and current folder R/a/b, the base is "/a/".
  return sistema.substr(0, sistema.find_last_of('/') + 1);
}

PastasRkap MontaPastas(std::string base) {
  // An empty base means the current folder, and a missing trailing separator is added, so every
  // path below is base plus a relative name.
  if (base.empty()) base = "./";
  if (base.back() != '/' && base.back() != '\\') base.push_back('/');
  PastasRkap p;
  p.base = base;
  p.config = base + "config";
  p.comunic = base + "config/comunic.cnf";
  p.log = base + "log";
  p.logEmpresas = base + "log/Empresas";
  p.parametros = base + "aplic.win/ParamRel.cfg";
  p.lst = base + "lst";
  return p;
}

std::string CaminhoReal(const std::string& caminhoSistema) { return plat::ResolvePath(caminhoSistema); }

// ---- Store and log mode -------------------------------------------------------------------

bool LeCodigoLoja(const std::string& arquivoComunic, std::string& loja) {
  loja.clear();
  plat::File* f = plat::FileOpen(arquivoComunic.c_str(), plat::kAccessRead, plat::kShareAll,
                                 plat::Creation::OpenExisting, plat::kOptSequential);
  if (!f) return false;
  uint8_t cabecalho[2];
  uint32_t lidos = 0;
  // The first 2 bytes are a header and are skipped. Reading then goes in fixed 130-byte records
  // until a read comes up short.
  bool ok = plat::FileRead(f, cabecalho, sizeof cabecalho, &lidos) && lidos == sizeof cabecalho;
  while (ok) {
    uint8_t registro[130];
    std::memset(registro, 0, sizeof registro);  // nothing of the previous record survives a short read
    ok = plat::FileRead(f, registro, sizeof registro, &lidos) && lidos == sizeof registro;
    // The record's first two bytes, little-endian, are its kind. Kind 5 holds the store code in
    // the next 5 bytes, and a later kind-5 record overrides an earlier one.
    if (ok && (registro[0] | registro[1] << 8) == 5) loja = TextoImprimivel(registro + 2, 5);
  }
  plat::FileClose(f);
  // True whenever the file opened, even when no kind-5 record was found and the code is left
  // empty.
  return true;
}

int LeTipoLog(const std::string& pastaConfig) {
  const std::string confLog = pastaConfig + "/ConfLog.ini";
  char secao[32];
  std::snprintf(secao, sizeof secao, "LogRede_%03d", kRede);
  // Fallback order: the section named for this module, then the general [Log] section of
  // ConfLog.ini, then Geral.001.
  int tipo = plat::ProfileGetInt(secao, "TipoLog", -1, confLog.c_str());
  if (tipo == -1) tipo = plat::ProfileGetInt("Log", "TipoLog", -1, confLog.c_str());
  if (tipo == -1) {
    const std::string geral = pastaConfig + "/Geral.001";
    const int base = plat::ProfileGetInt("Log", "TipoLog", 1, geral.c_str());
    // From Geral.001 only modes 1 and 2 are taken, with 1 assumed when the key is absent. Anything
    // else leaves -1.
    if (base == 1 || base == 2) tipo = base;
  }
  return tipo;
}

bool LogPorEmpresa(int tipoLog) { return tipoLog == 3 || tipoLog == 4; }

// ---- Days and companies -------------------------------------------------------------------

bool DiaMesValido(int dia, int mes) {
  // February allows 29, since no year is known to rule it out.
  static constexpr int kDias[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return mes >= 1 && mes <= 12 && dia >= 1 && dia <= kDias[mes - 1];
}

bool DataDoArquivo(std::string_view nome, std::string& ddmm) {
  if (nome.size() < 8) return false;
  // Characters 4-5 of the name are the month and 6-7 the day: "Log_0917.kap" gives "17/09".
  const int mes = Numero(nome.substr(4, 2), 2);
  const int dia = Numero(nome.substr(6, 2), 2);
  if (!DiaMesValido(dia, mes)) return false;
  ddmm = DiaMes(dia, mes);
  return true;
}

ListaDatas MontaListaDatas(const PastasRkap& pastas, bool porEmpresa,
                           const std::function<void(const std::string& caminho)>& arquivoInvalido) {
  std::vector<std::string> arquivos;
  if (porEmpresa) {
    // Company logs sit one folder per company under log/Empresas and are searched to any depth.
    // The single log is searched in log/ only.
    ProcuraArquivos(pastas.logEmpresas + "/log*.kap", true, arquivos);
  } else {
    ProcuraArquivos(pastas.log + "/Log*.kap", false, arquivos);
  }
  ListaDatas lista;
  std::string chaveMaisRecente;
  for (const std::string& caminho : arquivos) {
    std::string ddmm;
    if (!DataDoArquivo(NomeDoCaminho(caminho), ddmm)) {
      if (arquivoInvalido) arquivoInvalido(caminho);
      continue;
    }
    const std::string chave = MontaChaveData(ddmm);
    // Keys compare as text. Without a year that means month then day, so "0917" is newer than
    // "0105".
    if (chave > chaveMaisRecente) {
      chaveMaisRecente = chave;
      lista.maisRecente = ddmm;
    }
    // The same day found in several company folders is offered once.
    if (std::find(lista.datas.begin(), lista.datas.end(), ddmm) == lista.datas.end()) lista.datas.push_back(ddmm);
  }
  std::sort(lista.datas.begin(), lista.datas.end(),
            [](const std::string& a, const std::string& b) { return MontaChaveData(a) < MontaChaveData(b); });
  return lista;
}

ConferenciaData ConfereData(std::string_view texto, const std::vector<std::string>& datas, std::string& ddmm) {
  const size_t barra1 = texto.find('/');
  if (barra1 == std::string_view::npos) return ConferenciaData::Invalida;
  const size_t barra2 = texto.find('/', barra1 + 1);
  const int dia = Numero(texto.substr(0, barra1), 2);
  const int mes = Numero(texto.substr(barra1 + 1, barra2 == std::string_view::npos ? std::string_view::npos
                                                                                     : barra2 - barra1 - 1),
                         2);
  // A third part is allowed only as a year of 1 to 4 digits. It is checked but not kept.
  if (barra2 != std::string_view::npos && Numero(texto.substr(barra2 + 1), 4) < 0) return ConferenciaData::Invalida;
  if (!DiaMesValido(dia, mes)) return ConferenciaData::Invalida;
  // The typed text must be the start of an offered entry. ddmm is then rebuilt zero-padded from
  // the numbers read, so "17/09" gives Ok and "17/09".
  const bool existe = std::any_of(datas.begin(), datas.end(), [&](const std::string& d) {
    return d.size() >= texto.size() && d.compare(0, texto.size(), texto) == 0;
  });
  if (!existe) return ConferenciaData::Inexistente;
  ddmm = DiaMes(dia, mes);
  return ConferenciaData::Ok;
}

std::string NomeArquivoDia(std::string_view ddmm) {
  // Expects "DD/MM" and builds "log_MMDD.kap", the reverse of DataDoArquivo.
  return "log_" + std::string(ddmm.substr(3, 2)) + std::string(ddmm.substr(0, 2)) + ".kap";
}

std::vector<std::string> MontaListaEmpresas(const PastasRkap& pastas, std::string_view ddmm) {
  const std::string nome = "LOG_" + std::string(ddmm.substr(3, 2)) + std::string(ddmm.substr(0, 2)) + ".kap";
  ListaSemRepeticao empresas;
  const std::string todos = pastas.logEmpresas + "/*";
  plat::FindData dados;
  if (plat::Find* f = plat::FindFirst(todos.c_str(), &dados)) {
    do {
      if (!(dados.attributes & plat::kAttrDirectory)) continue;
      if (std::strcmp(dados.name, ".") == 0 || std::strcmp(dados.name, "..") == 0) continue;
      // A company is a subfolder of log/Empresas holding a regular file for the day. Companies are
      // kept in the order the folder scan meets them, without repeats.
      if (ArquivoRegular(pastas.logEmpresas + "/" + dados.name + "/" + nome)) empresas.Adiciona(dados.name);
    } while (plat::FindNext(f, &dados));
    plat::FindClose(f);
  }
  return empresas.itens();
}

std::string CaminhoArquivoLog(const PastasRkap& pastas, bool porEmpresa, std::string_view empresa,
                              std::string_view ddmm) {
  if (porEmpresa) return pastas.logEmpresas + "/" + std::string(empresa) + "/" + NomeArquivoDia(ddmm);
  return pastas.log + "/" + NomeArquivoDia(ddmm);
}

// ---- Filters and rows ---------------------------------------------------------------------

bool AvaliaRegistroLog(const RegistroLog& registro, const FiltroListagem& filtro) {
  // Records with an empty PDV identifier, or a type outside the four known ones, are never listed,
  // in any report kind.
  if (registro.identPdv[0] == 0) return false;
  if (registro.tipo < kTipoCadastroConsumidor || registro.tipo > kTipoResgatePontos) return false;
  if (!FiltraTipoRelatorio(registro, filtro.tipoRelatorio)) return false;
  const bool todosPdv = filtro.pdv == kTodosPdv;
  const bool todasEmpresas = filtro.empresa == kTodasEmpresas;
  // With no PDV or company chosen, the field extraction is skipped entirely.
  if (todosPdv && todasEmpresas) return true;
  // Both filters are prefix matches on the extracted text: PDV "12" keeps "123" and "12A".
  if (!todosPdv && ExtraiIdentPdv(registro).rfind(filtro.pdv, 0) != 0) return false;
  if (!todasEmpresas && ExtraiCodEmpresa(registro).rfind(filtro.empresa, 0) != 0) return false;
  return true;
}

LinhaGrade MontaLinhaGrade(CamposRegistro&& campos, long indice) {
  LinhaGrade l;
  l.celulas[kColIdentPdv] = std::move(campos.IdentPdv);
  l.celulas[kColNsu] = std::move(campos.Nsu);
  l.celulas[kColEstado] = std::move(campos.TextoEstado);
  l.celulas[kColCodTransacao] = std::move(campos.CodTransacao);
  l.celulas[kColCodResposta] = std::move(campos.CodResposta);
  l.celulas[kColCodEmpresa] = std::move(campos.CodEmpresa);
  l.celulas[kColHora] = std::move(campos.Hora);
  l.celulas[kColValor] = std::move(campos.Valor);
  l.celulas[kColEstabelecimento] = std::move(campos.Estabelecimento);
  l.celulas[kColTitulo] = std::move(campos.TituloTransacao);
  // The index is the record's position in its file, header included as 0, so the first listed
  // record can be 1.
  l.celulas[kColIndice] = std::to_string(indice);
  return l;
}

bool ListaSemRepeticao::Adiciona(const std::string& texto) {
  // Returns false for a text already seen and leaves the first occurrence's position unchanged.
  if (!vistos_.insert(texto).second) return false;
  itens_.push_back(texto);
  return true;
}

ResultadoLeitura LeArquivoLog(const std::string& caminho, const FiltroListagem& filtro, bool coletaEmpresas,
                              ResultadoListagem& resultado, const std::function<void(int)>& progresso) {
  // FileOpen opens regular files only, without waiting on a FIFO or a device.
  plat::File* f = plat::FileOpen(caminho.c_str(), plat::kAccessRead, plat::kShareAll, plat::Creation::OpenExisting,
                                 plat::kOptSequential);
  if (!f) {
    Mensagem("Problemas ao acessar o arquivo [" + CaminhoReal(caminho) + "].");
    return ResultadoLeitura::NaoAbriu;
  }
  uint64_t tamanho = 0;
  plat::FileSize(f, &tamanho);
  // Rows carry this number instead of the path. It is their file's position in resultado.arquivos,
  // which keeps growing across the files of one ListaDia.
  const int idArquivo = static_cast<int>(resultado.arquivos.size());
  resultado.arquivos.push_back(caminho);

  std::vector<RegistroLog> bloco(kRegistrosPorLeitura);
  uint64_t lidosTotal = 0;
  long indice = -1;  // the header is record 0 and is never listed
  int percentual = -1;
  bool fim = false;
  while (!fim) {
    // Zero-filled before every read, so no bytes from the previous block can show through a short
    // read.
    std::memset(bloco.data(), 0, bloco.size() * sizeof(RegistroLog));
    uint32_t lidos = 0;
    // A failed read ends the loop just as the end of the file does, and the call still reports
    // Lido for what was read so far.
    if (!plat::FileRead(f, bloco.data(), static_cast<uint32_t>(bloco.size() * sizeof(RegistroLog)), &lidos)) break;
    const size_t inteiros = lidos / sizeof(RegistroLog);
    fim = inteiros < bloco.size();  // a short read ends the file; its partial record is not examined
    for (size_t i = 0; i < inteiros; ++i) {
      // indice runs on across blocks, so only the file's very first record is skipped as the
      // header.
      if (++indice == 0) continue;
      RegistroLog& registro = bloco[i];
      // Records are unscrambled before any test, since the filters read fields inside the
      // scrambled region.
      DesembaralhaRegistroLido(registro);
      if (!AvaliaRegistroLog(registro, filtro)) continue;
      CamposRegistro campos = DecodificaRegistroLog(registro);
      if (coletaEmpresas) resultado.empresas.Adiciona(campos.CodEmpresa);
      resultado.pdvs.Adiciona(campos.IdentPdv);
      LinhaGrade linha = MontaLinhaGrade(std::move(campos), indice);
      linha.arquivo = idArquivo;
      AcumulaTotais(resultado.totais, registro, filtro.tipoRelatorio);
      resultado.linhas.push_back(std::move(linha));
    }
    lidosTotal += lidos;
    // The percentage is sent only when it changes: 512 bytes read of 1000 reports 51. A file of
    // unknown size reports only the final 100.
    if (progresso && tamanho > 0) {
      const int agora = static_cast<int>(std::min<uint64_t>(100, lidosTotal * 100 / tamanho));
      if (agora != percentual) progresso(percentual = agora);
    }
  }
  plat::FileClose(f);
  if (progresso) progresso(100);
  return ResultadoLeitura::Lido;
}

ResultadoListagem ListaDia(const PastasRkap& pastas, const PedidoListagem& pedido,
                           const std::function<void(int)>& progresso) {
  ResultadoListagem resultado;
  // For every company, each company's file is read with the company filter cleared. The company
  // list is not rebuilt, since the file it came from already fixed it.
  if (pedido.porEmpresa && pedido.todasEmpresas) {
    FiltroListagem filtro = pedido.filtro;
    filtro.empresa = kTodasEmpresas;
    for (const std::string& empresa : pedido.empresas) {
      LeArquivoLog(CaminhoArquivoLog(pastas, true, empresa, pedido.ddmm), filtro, false, resultado, progresso);
    }
  } else {
    // A single file is read with the full filter, and its companies are collected for the company
    // box.
    LeArquivoLog(CaminhoArquivoLog(pastas, pedido.porEmpresa, pedido.empresa, pedido.ddmm), pedido.filtro, true,
                 resultado, progresso);
  }
  return resultado;
}

// ---- Texts of the window ------------------------------------------------------------------

std::vector<std::string> TextoTotais(const Totais& totais, int tipoRelatorio) {
  std::vector<std::string> linhas;
  // Each row is a 24-character label, a 10-wide count, 5 spaces and a 16-wide amount. The header
  // is spaced to sit over those columns.
  linhas.push_back(std::string(28, ' ') + "Quantidades" + std::string(9, ' ') + "Valores");
  auto linha = [&](const char* rotulo, const Acumulador& a, bool comValor) {
    char quantidade[16];
    std::snprintf(quantidade, sizeof quantidade, "%10d", a.quantidade);
    std::string texto = std::string(rotulo) + quantidade;
    if (comValor) {
      std::string valor = FormataValor(a.valor);
      // A zero total formats as "" and is shown as "0,00". "150" shows as "1,50" with 12 leading
      // blanks.
      if (valor.empty()) valor = "0,00";
      if (valor.size() < 16) valor.insert(0, 16 - valor.size(), ' ');
      texto += std::string(5, ' ') + valor;
    }
    linhas.push_back(texto);
  };
  constexpr const char* kCad = "  Cadastro de Consumidor";
  constexpr const char* kAcum = "  Acúmulo de Pontos     ";
  constexpr const char* kEstorno = "  Estorno de Pontos     ";
  constexpr const char* kResgate = "  Resgate de Pontos     ";
  constexpr const char* kPendentes = "  Pendentes             ";
  switch (tipoRelatorio) {
    case kRelatorioTodas:
      // The overall row shows only a count, since its sum mixes every type.
      linha("  Todas                 ", totais.TotalGeral, false);
      linha(kCad, totais.TotalCadConsumidor, true);
      linha(kAcum, totais.TotalAcumPtos, true);
      linha(kEstorno, totais.TotalEstornoPtos, true);
      linha(kResgate, totais.TotalResgatePtos, true);
      linha(kPendentes, totais.TotalPendente, true);
      break;
    case kRelatorioCadConsumidor: linha(kCad, totais.TotalCadConsumidor, true); break;
    case kRelatorioAcumPtos: linha(kAcum, totais.TotalAcumPtos, true); break;
    case kRelatorioEstornoPtos: linha(kEstorno, totais.TotalEstornoPtos, true); break;
    case kRelatorioResgatePtos: linha(kResgate, totais.TotalResgatePtos, true); break;
    case kRelatorioPendencias: linha(kPendentes, totais.TotalPendente, true); break;
    default: break;
  }
  return linhas;
}

std::string DataHoje() {
  const plat::SystemTime t = plat::LocalNow();
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02u/%02u/%04u", t.day, t.month, t.year);
  return texto;
}

std::string HoraAgora() {
  const plat::SystemTime t = plat::LocalNow();
  char texto[32];
  std::snprintf(texto, sizeof texto, "%02u:%02u:%02u", t.hour, t.minute, t.second);
  return texto;
}

std::string TituloRelatorio(std::string_view loja, std::string_view hoje, int tipoRelatorio) {
  // Any kind not listed, kind 1 included, gets the all-transactions suffix.
  const char* sufixo = " - Todas as Transações";
  switch (tipoRelatorio) {
    case kRelatorioCadConsumidor: sufixo = " - Cadastro de Consumidor"; break;
    case kRelatorioAcumPtos: sufixo = " - Acúmulo de Pontos"; break;
    case kRelatorioEstornoPtos: sufixo = " - Estorno de Pontos"; break;
    case kRelatorioResgatePtos: sufixo = " - Resgate de Pontos"; break;
    case kRelatorioPendencias: sufixo = " - Manutenção de Pendências"; break;
    default: break;
  }
  return TituloLimpo(loja, hoje) + sufixo;
}

std::string TituloInicial(std::string_view hoje) {
  return " Data da Impressão " + std::string(hoje) + " - Todas as Transações";
}

std::string TituloLimpo(std::string_view loja, std::string_view hoje) {
  return "Loja [" + std::string(loja) + "] - Data da Impressão " + std::string(hoje);
}

}  // namespace rkap
