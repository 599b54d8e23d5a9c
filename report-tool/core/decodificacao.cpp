/*
 * Turns one log record into the texts the grid, print and export show, and applies the report
 * rules to it. Fields are read at fixed offsets of RegistroLog. Each field has two kinds of copy:
 * a printable one for display (Copia, TextoImprimivel) and a raw one (Bruto) for the approval
 * tests and sums. The state and type codes map to fixed vocabularies. Amounts are formatted from
 * cent digits and totalled by exact decimal string addition, so no width limit applies below 255
 * digits. The date sort key and the file search for the log lists live here too.
 */
#include "report-tool/core/decodificacao.h"

#include <algorithm>
#include <cstring>

#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"

namespace rkap {
namespace {

// Offsets and widths as RKAP reads them; a text takes at most width - 1 characters.
struct Campo {
  size_t offset;
  size_t largura;
};
// A width of 10 yields at most 9 characters, since one byte is kept for the terminator. The other
// fields follow the same rule.
constexpr Campo kIdentPdv{offsetof(RegistroLog, identPdv), 10};
constexpr Campo kNsu{offsetof(RegistroLog, nsu), 8};
constexpr Campo kResposta{offsetof(RegistroLog, codResposta), 4};
constexpr Campo kHora{offsetof(RegistroLog, hora), 8};
constexpr Campo kValor{offsetof(RegistroLog, valor), 14};
constexpr Campo kEstabelecimento{offsetof(RegistroLog, estabelecimento), 18};
constexpr Campo kEmpresa{offsetof(RegistroLog, empresa), 10};

const uint8_t* Bytes(const RegistroLog& r) { return reinterpret_cast<const uint8_t*>(&r); }

std::string Copia(const RegistroLog& r, Campo c) { return CopiaCampoTexto(r, c.offset, c.largura); }

// The raw bytes of a field, without making them printable (approval tests and totals compare
// them exactly).
std::string Bruto(const RegistroLog& r, Campo c) {
  // The cap also stops at the end of the record, so a field near its end cannot read past it.
  const char* p = reinterpret_cast<const char*>(Bytes(r)) + c.offset;
  const size_t max = std::min(c.largura - 1, kTamRegistroLog - c.offset);
  return std::string(p, strnlen(p, max));
}

std::string Imprimivel(const std::string& bruto) {
  return TextoImprimivel(reinterpret_cast<const uint8_t*>(bruto.data()), bruto.size());
}

struct TipoTexto {
  const char* codigo;
  const char* titulo;
};

// Any type byte outside the four known ones gets the generic "TRN NOVA" code and title instead of
// failing.
TipoTexto TextosTipo(uint8_t tipo) {
  switch (tipo) {
    case kTipoCadastroConsumidor: return {"CADSCONS", "Cadastro de Consumidor"};
    case kTipoAcumuloPontos: return {"ACUMPTOS", "Acúmulo de Pontos"};
    case kTipoEstornoPontos: return {"ESTNPTOS", "Estorno de Pontos"};
    case kTipoResgatePontos: return {"RESGPTOS", "Resgate de Pontos"};
    default: return {"TRN NOVA", "Nova Transação "};
  }
}

// Counts the record even when SomaValor leaves the value unchanged because the amount has a
// non-digit.
void Soma(Acumulador& a, std::string_view valor) {
  ++a.quantidade;
  a.valor = SomaValor(a.valor, valor);
}

bool SoDigitos(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void DesembaralhaRegistroLido(RegistroLog& registro) {
  DesembaralhaRegiaoGravada(reinterpret_cast<uint8_t*>(&registro) + kOffsetRegiaoEmbaralhada,
                            kTamRegiaoEmbaralhada);
}

std::string CopiaCampoTexto(const RegistroLog& registro, size_t offset, size_t largura) {
  if (offset >= kTamRegistroLog || largura == 0) return {};
  return TextoImprimivel(Bytes(registro) + offset, std::min(largura - 1, kTamRegistroLog - offset));
}

std::string TextoImprimivel(const uint8_t* p, size_t max) {
  std::string texto;
  texto.reserve(max);
  // Stops at the first NUL or at max bytes. Every input byte yields exactly one output character,
  // one or two UTF-8 bytes long.
  for (size_t i = 0; i < max && p[i] != 0; ++i) {
    const uint8_t c = p[i];
    if (c < 0x20 || c == 0x7F) {
      texto.push_back('?');
    } else if (c < 0x80) {
      texto.push_back(static_cast<char>(c));
    } else if (c < 0xA0) {
      texto.push_back('?');  // C1 controls have no glyph
    } else {
      // Latin-1 to UTF-8 in two bytes: 0xE9 becomes 0xC3 0xA9.
      texto.push_back(static_cast<char>(0xC0 | (c >> 6)));
      texto.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return texto;
}

std::string ExtraiIdentPdv(const RegistroLog& registro) { return Copia(registro, kIdentPdv); }
std::string ExtraiNsu(const RegistroLog& registro) { return Copia(registro, kNsu); }
std::string ExtraiCodEmpresa(const RegistroLog& registro) { return Copia(registro, kEmpresa); }
std::string ExtraiEstabelecimento(const RegistroLog& registro) { return Copia(registro, kEstabelecimento); }

std::string ExtraiCodResposta(const RegistroLog& registro) {
  std::string resposta = Copia(registro, kResposta);
  // Approval's "00" shows as a blank response cell. Any other answer, including "0", is shown as
  // stored.
  return resposta == "00" ? std::string() : resposta;
}

std::string TextoResposta(const RegistroLog& registro) { return Bruto(registro, kResposta); }
std::string DigitosValor(const RegistroLog& registro) { return Bruto(registro, kValor); }

// Formats the raw digits first and makes the result printable afterwards, so the separators are
// placed on the stored text.
std::string ExtraiValor(const RegistroLog& registro) { return Imprimivel(FormataValor(Bruto(registro, kValor))); }

std::string FormataHora(const RegistroLog& registro) {
  // Cut the stored bytes first, then make them printable, so no character is split.
  const std::string h = Bruto(registro, kHora);
  std::string texto;
  // Pairs are taken from the stored "HHMMSS" with colons between them. A short field still gets
  // both colons: "1234" gives "12:34:".
  for (size_t i = 0; i < 6; i += 2) {
    if (i > 0) texto.push_back(':');
    if (i < h.size()) texto.append(h, i, 2);
  }
  return Imprimivel(texto);
}

std::string MontaEstadoTransacao(const RegistroLog& registro) {
  switch (registro.estado) {
    case 1: return "PENDHOST";
    case 2: return "PENDENTE";
    // Only the final state looks at the host's answer. "12" marks it invalid, "00" approved, and
    // anything else, including an empty answer, denied.
    case 4: {
      const std::string resposta = TextoResposta(registro);
      if (resposta == "12") return "INVÁLIDA";
      if (resposta == "00") return "EFETUADA";
      return "NEGADA";
    }
    case 5: return "CANC.TIM";
    case 6: return "CANC.PDV";
    case 7: return "CANCHOST";
    case 8: return "CANCLOJA";
    case 9: return "CANCCONEX";
    case 132: return "EFET.LOC";
    case 134: return "CANC.LOC";
    case 135: return "CANC.TRN";
    case 136: return "CANCAUTO";
    default: return "INDEFINIDA";
  }
}

std::string MontaCodTransacao(const RegistroLog& registro) { return TextosTipo(registro.tipo).codigo; }
std::string MontaTituloTransacao(const RegistroLog& registro) { return TextosTipo(registro.tipo).titulo; }

CamposRegistro DecodificaRegistroLog(const RegistroLog& registro) {
  CamposRegistro c;
  c.IdentPdv = ExtraiIdentPdv(registro);
  c.IdentPdvAjustado = c.IdentPdv;
  // Padding only lengthens; an identifier already 8 or more characters long is kept whole.
  if (c.IdentPdvAjustado.size() < 8) c.IdentPdvAjustado.resize(8, ' ');
  c.Nsu = ExtraiNsu(registro);
  c.TextoEstado = MontaEstadoTransacao(registro);
  c.Estabelecimento = ExtraiEstabelecimento(registro);
  c.CodTransacao = MontaCodTransacao(registro);
  c.CodResposta = ExtraiCodResposta(registro);
  c.Hora = FormataHora(registro);
  c.CodEmpresa = ExtraiCodEmpresa(registro);
  c.Valor = ExtraiValor(registro);
  c.TituloTransacao = MontaTituloTransacao(registro);
  return c;
}

std::string FormataValor(std::string_view digitos) {
  std::string limpo;
  limpo.reserve(digitos.size());
  for (char c : digitos) {
    if (c != '.' && c != ',') limpo.push_back(c);
  }
  // Leading zeros are dropped after the separators are removed. An all-zero or empty amount has no
  // first non-zero digit and returns "".
  const size_t inicio = limpo.find_first_not_of('0');
  if (inicio == std::string::npos) return {};
  const std::string_view r = std::string_view(limpo).substr(inicio);
  const size_t n = r.size();
  if (n == 1) return std::string("0,0") + r[0];
  if (n == 2) return std::string("0,") + std::string(r);
  // Worked example: "123456" has n = 6, inteiros = 4 and k = 1. That gives "1", then ".234", then
  // ",56", so "1.234,56". One or two digits take the short forms "0,05" and "0,12".
  const size_t inteiros = n - 2;
  const size_t k = inteiros % 3;
  std::string texto(r.substr(0, k));
  for (size_t i = k; i < inteiros; i += 3) {
    if (i > 0) texto.push_back('.');
    texto.append(r.substr(i, 3));
  }
  texto.push_back(',');
  texto.append(r.substr(inteiros));
  // The text is capped at 255 characters.
  if (texto.size() > 255) texto.resize(255);
  return texto;
}

bool Efetuado(const RegistroLog& registro, uint8_t tipo) {
  if (registro.tipo != tipo) return false;
  const uint8_t e = registro.estado;
  // The top bit of the state is masked off, so a state and the same state plus 128 both pass.
  // Besides these, only kEstadoCancTransacao is accepted.
  if ((e & 0x7F) != kEstadoFinal && e != kEstadoCancTransacao) return false;
  return TextoResposta(registro) == "00";
}

bool EfetuadoCadConsumidor(const RegistroLog& registro) { return Efetuado(registro, kTipoCadastroConsumidor); }
bool EfetuadoAcumPtos(const RegistroLog& registro) { return Efetuado(registro, kTipoAcumuloPontos); }
bool EfetuadoEstornoPtos(const RegistroLog& registro) { return Efetuado(registro, kTipoEstornoPontos); }
bool EfetuadoResgatePtos(const RegistroLog& registro) { return Efetuado(registro, kTipoResgatePontos); }

bool FiltraTipoRelatorio(const RegistroLog& registro, int tipoRelatorio) {
  switch (tipoRelatorio) {
    case kRelatorioTodas: return true;
    case kRelatorioCadConsumidor:
    case kRelatorioAcumPtos:
    case kRelatorioEstornoPtos:
    // Report kinds 2 to 5 map to record types 1 to 4 by subtracting one, so kind 3 asks for
    // approved records of type 2.
    case kRelatorioResgatePtos: return Efetuado(registro, static_cast<uint8_t>(tipoRelatorio - 1));
    case kRelatorioPendencias: return registro.estado == kEstadoAguardaConfirmacao;
    default: return false;
  }
}

void ZeraTotais(Totais& totais) { totais = Totais{}; }

void AcumulaTotais(Totais& totais, const RegistroLog& registro, int tipoRelatorio) {
  const std::string valor = DigitosValor(registro);
  // The general total counts every record passed in, whatever the report kind. Only the per-type
  // and pending totals depend on the kind.
  Soma(totais.TotalGeral, valor);
  Acumulador* porTipo[] = {&totais.TotalCadConsumidor, &totais.TotalAcumPtos, &totais.TotalEstornoPtos,
                           &totais.TotalResgatePtos};
  const bool pendente = registro.estado == kEstadoAguardaConfirmacao;
  switch (tipoRelatorio) {
    case kRelatorioTodas:
      if (pendente) Soma(totais.TotalPendente, valor);
      // Kind 1 spreads each record over the per-type totals. porTipo is indexed by type minus one,
      // so type 1 lands in TotalCadConsumidor.
      for (uint8_t tipo = 1; tipo <= 4; ++tipo) {
        if (Efetuado(registro, tipo)) Soma(*porTipo[tipo - 1], valor);
      }
      break;
    case kRelatorioCadConsumidor:
    case kRelatorioAcumPtos:
    case kRelatorioEstornoPtos:
    case kRelatorioResgatePtos: {
      // Same mapping as the filter: kind minus one is the type, and type minus one is the
      // accumulator slot.
      const auto tipo = static_cast<uint8_t>(tipoRelatorio - 1);
      if (Efetuado(registro, tipo)) Soma(*porTipo[tipo - 1], valor);
      break;
    }
    case kRelatorioPendencias:
      if (pendente) Soma(totais.TotalPendente, valor);
      break;
    default: break;
  }
}

std::string SomaValor(const std::string& total, std::string_view valor) {
  // Both strings must be plain digits. An empty amount passes this check and adds nothing, so
  // "150" plus "" stays "150".
  if (!SoDigitos(valor) || !SoDigitos(total)) return total;
  std::string soma;
  soma.reserve(std::max(total.size(), valor.size()) + 1);
  int vaiUm = 0;
  auto a = total.rbegin();
  auto b = valor.rbegin();
  // Adds digit by digit from the right, carrying. The digits are built reversed, so the zeros
  // trimmed next from the back are leading zeros: "0" plus "0150" gives "150".
  while (a != total.rend() || b != valor.rend() || vaiUm) {
    int d = vaiUm;
    if (a != total.rend()) d += *a++ - '0';
    if (b != valor.rend()) d += *b++ - '0';
    soma.push_back(static_cast<char>('0' + d % 10));
    vaiUm = d / 10;
  }
  while (soma.size() > 1 && soma.back() == '0') soma.pop_back();
  if (soma.empty()) soma = "0";
  std::reverse(soma.begin(), soma.end());
  // A sum over 255 digits is dropped and the previous total kept.
  if (soma.size() > 255) return total;  // beyond what a total holds: keep the last good one
  return soma;
}

std::string MontaChaveData(std::string_view data) {
  std::string chave;
  // "DD/MM/YYYY" gives year, month and day in that order. A plain "17/09" has no year part and
  // gives "0917", so entries without a year sort by month, then day.
  if (data.size() > 6) chave.append(data.substr(6, 4));
  if (data.size() > 3) chave.append(data.substr(3, 2));
  chave.append(data.substr(0, std::min<size_t>(2, data.size())));
  return chave;
}

void ProcuraArquivos(const std::string& mascara, bool recursivo, std::vector<std::string>& lista) {
  const size_t barra = mascara.find_last_of("/\\");
  // The folder part keeps its trailing separator, so found names can be appended directly. A mask
  // without a folder searches the current one.
  const std::string pasta = barra == std::string::npos ? std::string() : mascara.substr(0, barra + 1);
  const std::string padrao = barra == std::string::npos ? mascara : mascara.substr(barra + 1);
  plat::FindData dados;
  if (plat::Find* f = plat::FindFirst(mascara.c_str(), &dados)) {
    do {
      // Folders and devices are skipped; every other match is listed under the folder part of the
      // mask.
      if ((dados.attributes & (plat::kAttrDirectory | plat::kAttrDevice)) == 0) lista.push_back(pasta + dados.name);
    } while (plat::FindNext(f, &dados));
    plat::FindClose(f);
  }
  if (!recursivo) return;
  // A second scan lists every entry, not just matches, so that subfolders whose names do not fit
  // the pattern are still searched.
  const std::string todos = pasta + "*";
  if (plat::Find* f = plat::FindFirst(todos.c_str(), &dados)) {
    do {
      if (!(dados.attributes & plat::kAttrDirectory)) continue;
      if (std::strcmp(dados.name, ".") == 0 || std::strcmp(dados.name, "..") == 0) continue;
      const std::string sub = pasta + dados.name;
      std::error_code ec;
      if (std::filesystem::is_symlink(plat::ResolvePath(sub), ec)) continue;
      ProcuraArquivos(sub + "/" + padrao, true, lista);
    } while (plat::FindNext(f, &dados));
    plat::FindClose(f);
  }
}

}  // namespace rkap
