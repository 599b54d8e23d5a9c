// Record append, read and rewrite.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "basico/memtext.h"
#include "basico/monitor.h"
#include "basico/threads.h"
#include "platform/clock.h"
#include "txlog/interno.h"
#include "txlog/log.h"
#include "txlog/registro.h"

namespace {

// Appends, reads and rewrites fixed-size log records in per-company day files, with an optional
// secondary record linked from the principal one. GravaLog turns its variadic code/destination
// pairs into lists for GravaLogLista. Under g_travaLog and the file's byte-0 lock, GravaLogLista
// finds the next slot, builds the NSU from that slot and the day, stamps clock fields into the
// caller's record and writes both files. LeLog and RegravaLog find an existing record through
// PosicionaRegistroLog, which leaves both locks held until Libera. After a successful append or
// rewrite, the record is mirrored and, when comparaRegistroGravado is set, read back and compared.
constexpr int kMaxCodigos = 64;  // bound of a code list

// The clock values of one append.
struct Momento {
  char data[9];     // YYYYMMDD local
  char hora[7];     // HHMMSS local
  char dataGmt[9];  // second clock (local when it is off)
  char horaGmt[7];
  int dia;
};

// The local clock is always read. The second clock is the same instant shifted by offsetGmt
// seconds, but only when permiteHorarioGmt is set; otherwise it is a copy of local. An offsetGmt
// of 10800 puts it three hours ahead. Returns false if either conversion fails, and no field is
// written in that case.
bool LeMomento(Momento* m) {
  const std::time_t agora = plat::TimeNow();
  std::tm local{};
  if (!KS_LocalTime(&agora, &local)) return false;
  std::tm gmt = local;
  if (g_configLog.permiteHorarioGmt) {
    const std::time_t segundo = agora + g_configLog.offsetGmt;
    if (!KS_LocalTime(&segundo, &gmt)) return false;
  }
  std::strftime(m->data, sizeof m->data, "%Y%m%d", &local);
  std::strftime(m->hora, sizeof m->hora, "%H%M%S", &local);
  std::strftime(m->dataGmt, sizeof m->dataGmt, "%Y%m%d", &gmt);
  std::strftime(m->horaGmt, sizeof m->horaGmt, "%H%M%S", &gmt);
  m->dia = local.tm_mday;
  return true;
}

// With comNul, the destination must hold n + 1 bytes, because a NUL is written at destino[n].
void Copia(void* destino, const char* texto, size_t n, bool comNul) {
  std::memcpy(destino, texto, n);
  if (comNul) static_cast<char*>(destino)[n] = '\0';
}

void AplicaCodigo(int codigo, void* d, const char* nsu, const Momento& m) {
  // Ten characters plus NUL: the MMDD part of the local date (data + 4) followed by the local
  // HHMMSS.
  char mmddHora[11];
  std::snprintf(mmddHora, sizeof mmddHora, "%.4s%.6s", m.data + 4, m.hora);
  auto* b = static_cast<uint8_t*>(d);
  switch (codigo) {
    case kGravaNsu: Copia(d, nsu, 6, false); break;
    case kGravaNsuZ: Copia(d, nsu, 6, true); break;
    case kGravaMmdd: Copia(d, m.data + 4, 4, false); break;
    case kGravaMmddZ: Copia(d, m.data + 4, 4, true); break;
    case kGravaAammdd: Copia(d, m.data + 2, 6, false); break;
    case kGravaAammddZ: Copia(d, m.data + 2, 6, true); break;
    case kGravaAaaammdd: Copia(d, m.data, 8, false); break;
    case kGravaAaaammddZ: Copia(d, m.data, 8, true); break;
    case kGravaHora: Copia(d, m.hora, 6, false); break;
    case kGravaHoraZ: Copia(d, m.hora, 6, true); break;
    case kGravaMmddHora: Copia(d, mmddHora, 10, false); break;
    case kGravaAnoZ: Copia(d, m.data, 4, true); break;
    case kGravaHoraGmt: Copia(d, m.horaGmt, 6, false); break;
    case kGravaHoraGmtZ: Copia(d, m.horaGmt, 6, true); break;
    // Unlike kGravaMmddHora, this takes both halves from the second clock and writes 10 bytes
    // without a NUL.
    case kGravaMmddHoraGmt:
      Copia(d, m.dataGmt + 4, 4, false);
      Copia(b + 4, m.horaGmt, 6, false);
      break;
    case kGravaNsuBcd: CompactaBcd(b, nsu, 6); break;
    case kGravaMmddBcd: CompactaBcd(b, m.data + 4, 4); break;
    case kGravaHoraBcd: CompactaBcd(b, m.hora, 6); break;
    case kGravaMmddHoraBcd: CompactaBcd(b, mmddHora, 10); break;
    default: break;  // unknown codes are skipped
  }
}

// The file of an NSU, locked at byte 0, and the record's position. Holds the log lock on
// success; releases it on failure.
struct Posicao {
  ArquivoLogAberto* arquivo;
  int64_t pos;
  char data[9];
};

// The failure paths unwind only what was taken: the file lock is released only after
// TravaArquivoLog succeeded, then the mutex. PosicionaSlotLog may change slot through the pointer,
// and p->pos is valid only when 0 is returned.
int PosicionaRegistroLog(const char* empresa, const char* nsu, const char* mmdd, Posicao* p) {
  char codigoEmpresa[9];
  // A bad NSU, a day that does not exist or a company that cannot name a folder: not found,
  // before any file is touched.
  if (!DataDoArquivo(nsu, mmdd, p->data) || !EmpresaDoArquivo(empresa, codigoEmpresa)) {
    return kLogNaoEncontrado;
  }
  int slot = LeNsu(nsu);
  if (slot <= 0) return kLogNaoEncontrado;  // slot 0 is the header

  KS_MutexLock(&g_travaLog);
  int rc = ProcuraOuAbreArquivo(codigoEmpresa, p->data, 0, &p->arquivo);
  if (rc == -KS_ENOENT) rc = kLogNaoEncontrado;  // only an append creates a day's file
  if (rc == 0) {
    rc = TravaArquivoLog(&p->arquivo->principal);
    if (rc == 0) {
      rc = PosicionaSlotLog(&p->arquivo->principal, &slot, g_configLog.tamRegistro, &p->pos,
                            p->data, TamanhoConhecido(p->arquivo));
      if (rc != 0) DestravaArquivoLog(&p->arquivo->principal);
    }
  }
  if (rc != 0) KS_MutexUnlock(&g_travaLog);
  return rc;
}

void Libera(Posicao* p) {
  DestravaArquivoLog(&p->arquivo->principal);
  KS_MutexUnlock(&g_travaLog);
}

int ConfereRegistroGravado(const char* empresa, const uint8_t* principal, const uint8_t* secundario,
                           const char* nsu, const char* mmdd, bool anexo) {
  const ConfigLog& c = g_configLog;
  const uint32_t tam = static_cast<uint32_t>(c.tamRegistro);
  auto* copia = static_cast<uint8_t*>(KS_Malloc(tam));
  if (!copia) {
    GravaMsgMonitor("KS_Malloc Principal");
    return kLogSemMemoriaPrincipal;
  }
  uint8_t* copiaSecundaria = nullptr;
  if (secundario && c.tamSecundario > 0) {
    copiaSecundaria = static_cast<uint8_t*>(KS_Malloc(static_cast<uint32_t>(c.tamSecundario)));
    if (!copiaSecundaria) {
      KS_Free(copia);
      GravaMsgMonitor("KS_Malloc Complemento");
      return kLogSemMemoriaComplemento;
    }
  }
  const char letra = anexo ? 'I' : 'G';
  char texto[64];
  int rc = LeLog(empresa, copia, copiaSecundaria, nsu, mmdd);
  if (rc != 0) {
    std::snprintf(texto, sizeof texto, "%c: %d/LeLog", letra, rc);
  } else {
    int diferencas = std::memcmp(copia, principal, tam) != 0 ? 1 : 0;
    if (copiaSecundaria &&
        std::memcmp(copiaSecundaria, secundario, static_cast<size_t>(c.tamSecundario)) != 0) {
      diferencas |= 2;
    }
    if (diferencas != 0) {
      std::snprintf(texto, sizeof texto, "%c: %d/memcmp", letra, diferencas);
      rc = kLogRegistroDiferente;
    }
  }
  KS_Free(copiaSecundaria);
  KS_Free(copia);
  if (rc != 0) GravaMsgMonitor(texto);
  return rc;
}

int GravaLogLista(const char* empresa, uint8_t* registro, uint8_t* secundario, const int* codigos,
                  void* const* destinos, int n) {
  const ConfigLog& c = g_configLog;
  if (c.tamRegistro == 0) return kLogNaoDefinidoGrava;
  char codigoEmpresa[9];
  if (!EmpresaDoArquivo(empresa, codigoEmpresa)) return -KS_EINVAL;
  // A secondary buffer is ignored when the definition has no secondary size.
  if (c.tamSecundario <= 0) secundario = nullptr;

  KS_MutexLock(&g_travaLog);
  // The clock is read under g_travaLog, so appends to a day's file are made in clock order.
  Momento m{};
  if (!LeMomento(&m)) {
    KS_MutexUnlock(&g_travaLog);
    return KS_ERROR_GENERIC;
  }
  ArquivoLogAberto* arquivo = nullptr;
  int rc = ProcuraOuAbreArquivo(codigoEmpresa, m.data, 1, &arquivo);
  if (rc != 0) {
    KS_MutexUnlock(&g_travaLog);
    return rc;
  }
  rc = TravaArquivoLog(&arquivo->principal);
  if (rc != 0) {
    KS_MutexUnlock(&g_travaLog);
    return rc;
  }
  int slot = -1;
  int slotSecundario = -1;
  int64_t pos = 0;
  int64_t posSecundario = 0;
  char nsu[7];
  // The NSU depends on the slot found here, so the codes can be stamped into the record only after
  // positioning. If MontaNsu cannot form an NSU for this slot and day, the append fails with
  // kLogNsuEsgotado.
  rc = PosicionaSlotLog(&arquivo->principal, &slot, c.tamRegistro, &pos, m.data);
  if (rc == 0 && MontaNsu(nsu, slot, m.dia) != 0) rc = kLogNsuEsgotado;
  if (rc == 0 && secundario) {
    rc = PosicionaSlotLog(&arquivo->secundario, &slotSecundario, c.tamSecundario, &posSecundario, m.data);
  }
  if (rc == 0) {
    for (int i = 0; i < n; ++i) {
      if (destinos[i]) AplicaCodigo(codigos[i], destinos[i], nsu, m);
    }
    // The principal record carries its secondary slot number as the link. Without a secondary it
    // carries 0, but only when the definition has a link field.
    if (secundario) {
      PoeLigacao(registro, slotSecundario);
    } else if (c.offsetLigacao > 0) {
      PoeLigacao(registro, 0);
    }
    rc = EscrevePrincipal(&arquivo->principal, pos, registro);
    if (rc == 0 && secundario) rc = EscreveSecundario(&arquivo->secundario, posSecundario, secundario);
    // The caller hears of a failure and tells nobody the NSU: what did reach the files goes,
    // so the slots are free for the next append and no record waits for a host it never saw.
    if (rc != 0) {
      KS_FileTruncate(&arquivo->principal, pos);
      if (secundario) KS_FileTruncate(&arquivo->secundario, posSecundario);
    } else {
      // Records the new ends of both files. A 0 means the secondary file did not grow.
      AnotaAnexados(arquivo, pos + c.tamRegistro, secundario ? posSecundario + c.tamSecundario : 0);
    }
  }
  DestravaArquivoLog(&arquivo->principal);
  KS_MutexUnlock(&g_travaLog);
  if (rc != 0) return rc;

  // Mirroring and the read-back run after both locks are released. EspelhaGravado's result is not
  // used, so it never changes the append's return value.
  EspelhaGravado(0, m.data, empresa, nsu, registro, secundario);
  if (!c.comparaRegistroGravado) return 0;
  return ConfereRegistroGravado(empresa, registro, secundario, nsu, m.data + 4, true);
}

}  // namespace

int GravaLog(const char* empresa, void* principal, void* secundario, const char* mmdd, ...) {
  int codigos[kMaxCodigos];
  void* destinos[kMaxCodigos];
  int n = 0;
  va_list ap;
  va_start(ap, mmdd);
  // Pairs of code and destination are read until a 0 code. At most kMaxCodigos pairs are kept;
  // reading stops there, so any later arguments are never consumed. A null destination skips its
  // code.
  for (int codigo = va_arg(ap, int); codigo != 0 && n < kMaxCodigos; codigo = va_arg(ap, int)) {
    codigos[n] = codigo;
    destinos[n++] = va_arg(ap, void*);
  }
  va_end(ap);
  (void)mmdd;  // an append always goes to today's file
  // The check comes after va_end, so the argument list is always closed.
  if (!principal) return KS_EINVAL;
  return GravaLogLista(empresa, static_cast<uint8_t*>(principal), static_cast<uint8_t*>(secundario),
                       codigos, destinos, n);
}

int LeLog(const char* empresa, void* principal, void* secundario, const char* nsu,
          const char* mmdd) {
  const ConfigLog& c = g_configLog;
  if (c.tamRegistro == 0) return kLogNaoDefinidoLe;
  if (!principal) return KS_EINVAL;
  Posicao p{};
  int rc = PosicionaRegistroLog(empresa, nsu, mmdd, &p);
  if (rc != 0) return rc;
  auto* buf = static_cast<uint8_t*>(principal);
  rc = LePrincipal(&p.arquivo->principal, p.pos, buf);
  // The secondary is read only when the caller passed a buffer, the day has a secondary file and
  // temComplemento says this record has one. Its position comes from the link inside the principal
  // record just read.
  if (rc == 0 && secundario && p.arquivo->secundario && c.temComplemento(buf) != 0) {
    int64_t pos = 0;
    rc = PosicaoSecundaria(&p.arquivo->secundario, buf, p.data, &pos);
    if (rc == 0) rc = LeSecundario(&p.arquivo->secundario, pos, static_cast<uint8_t*>(secundario));
  }
  Libera(&p);
  return rc;
}

int RegravaLog(const char* empresa, void* principal, void* secundario, const char* nsu,
               const char* mmdd) {
  const ConfigLog& c = g_configLog;
  if (c.tamRegistro == 0) return kLogNaoDefinidoRegrava;
  if (!principal) return KS_EINVAL;
  Posicao p{};
  int rc = PosicionaRegistroLog(empresa, nsu, mmdd, &p);
  if (rc != 0) return rc;
  auto* buf = static_cast<uint8_t*>(principal);
  // When the day has no secondary file, the caller's secondary buffer is dropped: it is neither
  // written nor mirrored.
  auto* sec = p.arquivo->secundario ? static_cast<uint8_t*>(secundario) : nullptr;
  int64_t posSecundario = 0;
  if (sec) {
    // The record's secondary slot, or a new one at the end of the secondary file.
    const int32_t ligacao = LeLigacao(buf);
    // Link 0 means the record has no secondary slot yet, so -1 asks PosicionaSlotLog for a new one
    // at the end. A negative link makes the rewrite fail as not found, and a positive link
    // rewrites that slot. The slot finally used is stored back as the link before the principal
    // record is written.
    int slot = ligacao == 0 ? -1 : ligacao;
    rc = ligacao < 0 ? kLogNaoEncontrado
                     : PosicionaSlotLog(&p.arquivo->secundario, &slot, c.tamSecundario, &posSecundario, p.data);
    if (rc == 0) PoeLigacao(buf, slot);
  }
  if (rc == 0) rc = EscrevePrincipal(&p.arquivo->principal, p.pos, buf);
  if (rc == 0 && sec) rc = EscreveSecundario(&p.arquivo->secundario, posSecundario, sec);
  // The principal record was rewritten in place, so only the secondary end is recorded, and 0 is
  // passed for the principal.
  if (rc == 0 && sec) AnotaAnexados(p.arquivo, 0, posSecundario + c.tamSecundario);
  Libera(&p);
  if (rc != 0) return rc;

  // Only the first six characters of nsu are used, so the mirror and the read-back get a
  // NUL-terminated copy.
  char nsuTexto[7];
  std::memcpy(nsuTexto, nsu, 6);
  nsuTexto[6] = '\0';
  EspelhaGravado(1, p.data, empresa, nsuTexto, buf, sec);
  if (!c.comparaRegistroGravado) return 0;
  return ConfereRegistroGravado(empresa, buf, sec, nsuTexto, mmdd, false);
}
