// Time wrappers, DataHora fillers, day and second arithmetic on date texts, format-now.
// "Now" always comes from the platform clock, so tests can set the date.
#include <cstdio>
#include <cstring>

#include "basico/memtext.h"
#include "basico/texto_interno.h"

namespace {

// Month lengths of the two-digit-year calendar: February has 29 days when yy % 4 == 0.
unsigned DiasNoMes(unsigned mes, unsigned ano) {
  static constexpr unsigned kDias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (mes == 2 && ano % 4 == 0) ? 29 : kDias[mes - 1];
}

// Two decimal digits at text[0..1]; -1 when either is not a digit (stops at a NUL).
int DoisDigitos(const char* text) {
  if (text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9') return -1;
  return (text[0] - '0') * 10 + (text[1] - '0');
}

// Digits of text[0..n-1] as a number; -1 when one is not a digit (stops at a NUL).
int64_t Digitos(const char* text, size_t n) {
  int64_t v = 0;
  for (size_t i = 0; i < n; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    v = v * 10 + (text[i] - '0');
  }
  return v;
}

// Gregorian calendar on a day count from 1970-01-01 (proleptic, no time zone).
unsigned DiasNoMesGregoriano(unsigned m, int64_t y) {
  static constexpr unsigned kDias[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return (m == 2 && basico::IsLeapYear(y)) ? 29 : kDias[m - 1];
}
int64_t DiasDesde1970(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void DataDeDias(int64_t z, int64_t* y, unsigned* m, unsigned* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *y = yoe + era * 400 + (*m <= 2);
}

bool AgoraLocal(std::tm* out) {
  std::time_t agora = plat::TimeNow();
  return KS_LocalTime(&agora, out) != nullptr;
}

}  // namespace

// ---- Time wrappers ----------------------------------------------------------------------

std::tm* KS_LocalTime(const std::time_t* t, std::tm* out) {
  if (t == nullptr || out == nullptr || !plat::LocalTm(*t, out)) return nullptr;
  return out;
}

std::tm* KS_GmTime(const std::time_t* t, std::tm* out) {
  if (t == nullptr || out == nullptr || !plat::UtcTm(*t, out)) return nullptr;
  return out;
}

char* KS_StrFTime(char* buf, size_t size, const char* format, const std::tm* tm) {
  if (buf == nullptr || size == 0) return nullptr;
  std::tm agora{};
  if (tm == nullptr) {
    if (!AgoraLocal(&agora)) {
      buf[0] = '\0';
      return buf;
    }
    tm = &agora;
  }
  // strftime leaves the buffer undefined when the text does not fit: make it empty.
  if (std::strftime(buf, size, format, tm) == 0) buf[0] = '\0';
  return buf;
}

// ---- DataHora fillers -------------------------------------------------------------------

void TmParaDataHora(DataHora* out, const std::tm* tm) {
  out->ano = static_cast<uint16_t>(tm->tm_year + 1900);
  out->mes = static_cast<uint8_t>(tm->tm_mon + 1);
  out->dia = static_cast<uint8_t>(tm->tm_mday);
  out->diaSemana = static_cast<uint8_t>(tm->tm_wday + 1);
  out->hora = static_cast<uint8_t>(tm->tm_hour);
  out->minuto = static_cast<uint8_t>(tm->tm_min);
  out->segundo = static_cast<uint8_t>(tm->tm_sec);
  out->nanossegundos = 0;
}

void SystemTimeParaDataHora(DataHora* out, const plat::SystemTime* st) {
  out->ano = st->year;
  out->mes = static_cast<uint8_t>(st->month);
  out->dia = static_cast<uint8_t>(st->day);
  out->diaSemana = static_cast<uint8_t>(st->dayOfWeek + 1);
  out->hora = static_cast<uint8_t>(st->hour);
  out->minuto = static_cast<uint8_t>(st->minute);
  out->segundo = static_cast<uint8_t>(st->second);
  out->nanossegundos = static_cast<uint32_t>(st->milliseconds) * 1000000u;
}

// ---- Day and second arithmetic ------------------------------------------------------------

KS_ErrorCode SomaDiasData(const char* ddmmyy, int32_t days, char* out) {
  if (out == nullptr) return KS_EINVAL;
  out[0] = '\0';
  if (ddmmyy == nullptr || days < 0) return KS_EINVAL;
  int dia = DoisDigitos(ddmmyy);
  int mes = dia < 0 ? -1 : DoisDigitos(ddmmyy + 2);
  int ano = mes < 0 ? -1 : DoisDigitos(ddmmyy + 4);
  if (ano < 0 || mes < 1 || mes > 12 || dia < 1 ||
      static_cast<unsigned>(dia) > DiasNoMes(static_cast<unsigned>(mes), static_cast<unsigned>(ano)))
    return KS_EINVAL;

  // Every span of 4 two-digit years holds exactly one 29 February: 1461 days bring the same
  // day and month back 4 years later, so big counts need no month-by-month walk.
  unsigned m = static_cast<unsigned>(mes);
  unsigned a = static_cast<unsigned>(ano) + 4u * static_cast<unsigned>(days / 1461) % 100u;
  a %= 100;
  unsigned d = static_cast<unsigned>(dia) + static_cast<unsigned>(days % 1461);
  while (d > DiasNoMes(m, a)) {
    d -= DiasNoMes(m, a);
    if (++m > 12) {
      m = 1;
      a = (a + 1) % 100;
    }
  }
  // "%02u%02u%02u": each field is below 100 here.
  const unsigned campos[3] = {d, m, a};
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = static_cast<char>('0' + campos[i] / 10);
    out[2 * i + 1] = static_cast<char>('0' + campos[i] % 10);
  }
  out[6] = '\0';
  return KS_OK;
}

KS_ErrorCode SomaSegundosData(const char* text, int code, int32_t seconds, char* out, size_t size) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (text == nullptr || out == nullptr) return KS_EINVAL;
  // Fixed-width digit layouts of the codes: year digits (0: the current year), then
  // month, day, and whether the time of day follows.
  size_t anoDigitos;
  bool hora;
  switch (code) {
    case 1: anoDigitos = 0; hora = false; break;
    case 7: anoDigitos = 2; hora = true; break;
    case 8: anoDigitos = 4; hora = true; break;
    case 9: anoDigitos = 4; hora = false; break;
    default: return KS_EINVAL;
  }
  const size_t tamanho = anoDigitos + 4 + (hora ? 6 : 0);
  if (KS_StrNLen(text, tamanho + 1) != tamanho) return KS_EINVAL;
  int64_t campos[6] = {0, 0, 0, 0, 0, 0};  // year month day hour minute second
  const char* p = text;
  if (anoDigitos == 0) {
    std::tm hoje{};
    if (!AgoraLocal(&hoje)) return KS_ERROR_GENERIC;
    campos[0] = hoje.tm_year + 1900;
  } else {
    campos[0] = Digitos(p, anoDigitos);
    p += anoDigitos;
  }
  for (int i = 1; i < (hora ? 6 : 3); ++i, p += 2) campos[i] = Digitos(p, 2);
  for (int64_t c : campos)
    if (c < 0) return KS_EINVAL;
  if (anoDigitos == 2) campos[0] += campos[0] < 69 ? 2000 : 1900;  // the C library's %y
  if (campos[1] < 1 || campos[1] > 12 || campos[2] < 1 ||
      campos[2] > DiasNoMesGregoriano(static_cast<unsigned>(campos[1]), campos[0]) ||
      campos[3] > 23 || campos[4] > 59 || campos[5] > 59)
    return KS_EINVAL;

  int64_t t = DiasDesde1970(campos[0], static_cast<unsigned>(campos[1]), static_cast<unsigned>(campos[2])) * 86400 +
              campos[3] * 3600 + campos[4] * 60 + campos[5] + seconds;
  int64_t dias = t >= 0 ? t / 86400 : (t - 86399) / 86400;
  int64_t resto = t - dias * 86400;
  int64_t ano;
  unsigned mes, dia;
  DataDeDias(dias, &ano, &mes, &dia);
  if (ano < 0 || ano > 9999) return KS_ERANGE;
  const int h = static_cast<int>(resto / 3600), mi = static_cast<int>(resto / 60 % 60),
            s = static_cast<int>(resto % 60);
  int n;
  switch (code) {
    case 1: n = std::snprintf(out, size, "%02u%02u", mes, dia); break;
    case 7:
      n = std::snprintf(out, size, "%02d%02u%02u%02d%02d%02d", static_cast<int>(ano % 100), mes, dia, h, mi, s);
      break;
    case 8:
      n = std::snprintf(out, size, "%04d%02u%02u%02d%02d%02d", static_cast<int>(ano), mes, dia, h, mi, s);
      break;
    default: n = std::snprintf(out, size, "%04d%02u%02u", static_cast<int>(ano), mes, dia); break;
  }
  if (n < 0 || static_cast<size_t>(n) >= size) {
    if (size > 0) out[0] = '\0';
    return KS_ERANGE;
  }
  return KS_OK;
}

// ---- Date format codes and format-now -------------------------------------------------------

const char* FormatoDataHora(int code) {
  static constexpr const char* kFormatos[] = {
      "%m%d",           "%m%d%y",       "%m/%d/%y",         "%m%d%Y",
      "%m%d%H%M%S",     "%y%m%d",       "%y%m%d%H%M%S",     "%Y%m%d%H%M%S",
      "%Y%m%d",         "%d%m%Y",       "%H%M%S",           "%H:%M:%S",
      "%d/%m/%Y",       "%a %b %d %H:%M:%S %Y\n",           "%b %d %H:%M:%S",
  };
  if (code < 1 || code > 15) return "";
  return kFormatos[code - 1];
}

char* FormataAgora(char* buf, size_t size, const char* format, int utc) {
  if (buf == nullptr || size == 0) return nullptr;
  std::time_t agora = plat::TimeNow();
  std::tm tm{};
  if ((utc ? KS_GmTime(&agora, &tm) : KS_LocalTime(&agora, &tm)) == nullptr) {
    buf[0] = '\0';
    return buf;
  }
  return KS_StrFTime(buf, size, format, &tm);
}

size_t FormataDataHoraTipo(char* out, int code, int utc) {
  const char* formato = FormatoDataHora(code);
  out[0] = '\0';
  if (formato[0] == '\0') return 0;
  FormataAgora(out, kTamDataHoraTipo, formato, utc);
  return std::strlen(out);
}
